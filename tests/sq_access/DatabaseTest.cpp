// The database access library through its C interface against real
// servers: the throwaway PostgreSQL, MariaDB and Firebird that
// scripts/test.sh starts, SQLite files in temporary folders, and ODBC
// through the PostgreSQL and MariaDB drivers. One table of cases runs for
// every type.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <firebird/Interface.h>
#include <libpq-fe.h>
#include <mysql.h>
#include <sqlite3.h>
#include <signal.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "DbParams.h"
#include "Source.h"
#include "TestEnv.h"
#include "Sq_access.h"
#include "TempDir.h"

using namespace std::chrono_literals;
using testsupport::ReadBytes;
using testsupport::TempDir;
using testsupport::WriteBytes;

using testsupport::Env;

namespace {


using testsupport::SetPgParams;

// Counts callback calls; atomic because the test reads it while interval repeats keep running in
// the background, and each export that calls both registered notices adds 2.
std::atomic<int> g_notices{0};
void CountNotice() { ++g_notices; }

// One database under test, built by Backends and handed to every Database test as its parameter;
// exec, fillBig and killReaders reach the server directly, not through the library under test.
struct Backend {
    std::string name;
    int type;                 // index into DbConnectionTypes
    std::string database;     // parameter 3
    // Empty for SQLite; for the ODBC entries the address and port stay empty and database holds
    // the data source name.
    std::string port, user, password, address;
    std::string numericType;  // column type of an exact price
    std::string doubleType;   // column type of a binary floating-point price
    std::string schemaTable;  // the products table written with its schema; empty: no schemas
    char quote;               // the database's identifier quote
    // False only when DURORIDO_REQUIRE_DATABASES listed a backend whose variable is unset, so
    // SetUp fails it instead of the case vanishing.
    bool available;           // its server is running (or needs none)
    // Runs setup SQL written as statements separated by ";\n"; each backend splits or translates
    // that text its own way.
    std::function<void(const std::string&)> exec;
    // A table "grande" of n rows (codigo, descricao, preco); empty for a
    // database with no server.
    std::function<void(long n)> fillBig = nullptr;
    // Ends, from the server's side, every other session of the test's user.
    std::function<void()> killReaders = nullptr;
};

// Lets googletest print the parameter by its name instead of dumping the struct's bytes.
void PrintTo(const Backend& b, std::ostream* os)
{
    *os << b.name;
}

// Executes SQL through libpq, failing the test on error.
void PgExec(const std::string& sql)
{
    // Opens a fresh connection for every call, so setup SQL never shares a session with the
    // library's own connection.
    const std::string info = testsupport::PgConnInfo();
    PGconn* c = PQconnectdb(info.c_str());
    ASSERT_EQ(PQstatus(c), CONNECTION_OK) << PQerrorMessage(c);
    // PQexec sends the whole string as one simple query, so several statements separated by ";"
    // run in a single call, as PgFillBig relies on.
    PGresult* r = PQexec(c, sql.c_str());
    const auto status = PQresultStatus(r);
    EXPECT_TRUE(status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) << sql << ": " << PQresultErrorMessage(r);
    PQclear(r);
    PQfinish(c);
}

// Statements separated by ";\n", one at a time.
std::vector<std::string> Statements(const std::string& sql)
{
    // Worked example: "A;\nB" gives "A" then "B"; the final statement needs no terminator because
    // end falls back to the string's size.
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < sql.size()) {
        std::size_t end = sql.find(";\n", start);
        if (end == std::string::npos)
            end = sql.size();
        const std::string statement = sql.substr(start, end - start);
        // Skipping the two separator characters may put start past the end, which simply ends the
        // loop.
        start = end + 2;
        // Pieces made only of spaces and line feeds, such as the text after a trailing ";\n", are
        // dropped rather than sent as empty queries.
        if (statement.find_first_not_of(" \n") != std::string::npos)
            out.push_back(statement);
    }
    return out;
}

void MyExec(const std::string& sql)
{
    MYSQL* m = mysql_init(nullptr);
    // utf8mb4 keeps the multi-byte literals in the setup SQL unchanged on their way to the server.
    mysql_optionsv(m, MYSQL_SET_CHARSET_NAME, "utf8mb4");
    ASSERT_TRUE(mysql_real_connect(m, "127.0.0.1", "durorido", Env("DURORIDO_TEST_MYSQL_PASSWORD").c_str(), "loja",
                                   static_cast<unsigned>(std::stoul(Env("DURORIDO_TEST_MYSQL_PORT"))), nullptr, 0))
        << mysql_error(m);
    // The connection is opened with client flags 0, so without multi-statement support; each
    // statement goes on its own.
    for (const std::string& statement : Statements(sql)) {
        EXPECT_EQ(mysql_real_query(m, statement.data(), statement.size()), 0) << statement << ": " << mysql_error(m);
        // Any result set is read and freed so that the next query on the same connection is not
        // rejected as out of sync.
        if (MYSQL_RES* r = mysql_store_result(m))
            mysql_free_result(r);
    }
    mysql_close(m);
}

void LiteExec(const std::string& path, const std::string& sql)
{
    // sqlite3_open creates the file on first use; sqlite3_exec then runs every statement in the
    // string, so no splitting is needed here.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << sql << ": " << (error ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);
}

// The tables' SQL in Firebird's dialect: lower-case names quoted (so that
// they stay lower case, as in the other databases), no IF EXISTS, one row
// per INSERT.
std::vector<std::pair<std::string, bool>> FirebirdStatements(const std::string& sql)
{
    // Lower-case words in this list are left bare because they are type names; every other
    // lower-case word is taken for a name and quoted.
    static const std::vector<std::string> kTypes = {"varchar", "numeric", "decimal", "int", "integer", "double", "precision"};
    // The bool marks statements whose failure is expected and must not fail the test, namely the
    // translated DROP TABLE IF EXISTS.
    std::vector<std::pair<std::string, bool>> out;  // statement, errors ignored
    for (std::string statement : Statements(sql)) {
        bool ignore = false;
        // Firebird is given a plain DROP TABLE; when the table is absent the error is ignored,
        // which stands in for IF EXISTS.
        if (statement.rfind("DROP TABLE IF EXISTS ", 0) == 0) {
            statement = "DROP TABLE " + statement.substr(21);
            ignore = true;
        }
        std::string quoted;
        // Scans character by character, copying literals whole and quoting names; upper-case
        // keywords and digits (such as the 40 in varchar(40)) pass through unchanged.
        for (std::size_t i = 0; i < statement.size();) {
            const char c = statement[i];
            if (c == '\'' || c == '"') {
                // A literal or a quoted name, its doubled quotes included.
                std::size_t end = i + 1;
                // Stops at a quote not followed by another; a doubled quote is stepped over as a
                // pair, so 'It''s' is copied as one literal.
                while (end < statement.size() && !(statement[end] == c && (end + 1 >= statement.size() || statement[end + 1] != c)))
                    end += statement[end] == c ? 2 : 1;
                quoted += statement.substr(i, end + 1 - i);
                i = end + 1;
            } else if (c >= 'a' && c <= 'z') {
                std::size_t end = i;
                // A word runs over letters, digits and underscores, so preco_texto becomes
                // "preco_texto" in one piece.
                while (end < statement.size() && (std::isalnum(static_cast<unsigned char>(statement[end])) || statement[end] == '_'))
                    ++end;
                const std::string word = statement.substr(i, end - i);
                const bool type = std::find(kTypes.begin(), kTypes.end(), word) != kTypes.end();
                quoted += type ? word : "\"" + word + "\"";
                i = end;
            } else {
                quoted += c;
                ++i;
            }
        }
        // Statements other than an INSERT with a VALUES list are emitted whole.
        const std::size_t values = quoted.find(" VALUES ");
        if (quoted.rfind("INSERT INTO", 0) != 0 || values == std::string::npos) {
            out.push_back({quoted, ignore});
            continue;
        }
        // Each parenthesised row after VALUES on its own.
        const std::string head = quoted.substr(0, values + 8);
        int depth = 0;
        // Tracks quotes so that parentheses inside literals do not change depth; a doubled quote
        // closes and reopens, leaving the state correct.
        char inQuote = 0;
        std::size_t open = 0;
        for (std::size_t i = values + 8; i < quoted.size(); ++i) {
            const char c = quoted[i];
            if (inQuote) {
                inQuote = c == inQuote ? 0 : inQuote;
            } else if (c == '\'' || c == '"') {
                inQuote = c;
            } else if (c == '(' && depth++ == 0) {
                open = i;
            } else if (c == ')' && --depth == 0) {
                out.push_back({head + quoted.substr(open, i + 1 - open), ignore});
            }
        }
    }
    return out;
}

void FbExec(const std::string& database, const std::string& sql)
{
    using namespace Firebird;
    // Attaches over TCP to the test server using the Firebird OO API; the database name is given
    // by the caller so both loja and loja1252 can be used.
    IMaster* master = fb_get_master_interface();
    CheckStatusWrapper status(master->getStatus());
    IXpbBuilder* dpb = master->getUtilInterface()->getXpbBuilder(&status, IXpbBuilder::DPB, nullptr, 0);
    dpb->insertString(&status, isc_dpb_user_name, "durorido");
    dpb->insertString(&status, isc_dpb_password, Env("DURORIDO_TEST_FB_PASSWORD").c_str());
    dpb->insertString(&status, isc_dpb_lc_ctype, "UTF8");
    IProvider* provider = master->getDispatcher();
    const std::string target = "127.0.0.1/" + Env("DURORIDO_TEST_FB_PORT") + ":" + database;
    IAttachment* att = provider->attachDatabase(&status, target.c_str(), dpb->getBufferLength(&status), dpb->getBuffer(&status));
    provider->release();
    dpb->dispose();
    char text[512];
    // A failed attach ends the function through FAIL, which returns from this void function.
    if (status.getState() & IStatus::STATE_ERRORS) {
        master->getUtilInterface()->formatStatus(text, sizeof text, &status);
        status.dispose();
        FAIL() << text;
    }
    // Each translated statement is executed and then committed or rolled back in its own
    // transaction.
    for (const auto& [statement, ignore] : FirebirdStatements(sql)) {
        // Each statement committed on its own: a table is created before
        // rows go in.
        ITransaction* tra = att->startTransaction(&status, 0, nullptr);
        att->execute(&status, tra, 0, statement.c_str(), SQL_DIALECT_V6, nullptr, nullptr, nullptr, nullptr);
        // Status is reset after every statement so that an ignored error does not make the commit
        // or the next statement look failed.
        const bool failed = status.getState() & IStatus::STATE_ERRORS;
        if (failed && !ignore) {
            master->getUtilInterface()->formatStatus(text, sizeof text, &status);
            ADD_FAILURE() << statement << ": " << text;
        }
        status.init();
        if (failed)
            tra->rollback(&status);
        else
            tra->commit(&status);
        status.init();
    }
    att->detach(&status);
    status.dispose();
}

// Creates n rows in one statement; preco is (g % 1000) / 10, so row 1234 gets 23.4 and row 1000
// gets 0.
void PgFillBig(long n)
{
    PgExec("DROP TABLE IF EXISTS grande; CREATE TABLE grande AS SELECT g::text AS codigo, repeat('x', 60) AS descricao, "
           "(g % 1000)::numeric / 10 AS preco FROM generate_series(1, " + std::to_string(n) + ") g");
}

void PgKillReaders()
{
    // Ends every other backend of the same user and database, including the library's connection,
    // while leaving this session itself alive.
    PgExec("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE pid <> pg_backend_pid() "
           "AND usename = current_user AND datname = current_database()");
}

void MyFillBig(long n)
{
    // seq_1_to_n is MariaDB's sequence engine table of the integers 1 to n; preco follows the same
    // pattern as the PostgreSQL table.
    MyExec("DROP TABLE IF EXISTS grande;\n"
           "CREATE TABLE grande AS SELECT CAST(seq AS CHAR(20)) AS codigo, repeat('x', 60) AS descricao, "
           "CAST((seq % 1000) / 10 AS DECIMAL(12,1)) AS preco FROM seq_1_to_" + std::to_string(n));
}

// Collects the ids of the user's other connections first, then kills each one; a failed KILL is
// ignored.
void MyKillReaders()
{
    MYSQL* m = mysql_init(nullptr);
    ASSERT_TRUE(mysql_real_connect(m, "127.0.0.1", "durorido", Env("DURORIDO_TEST_MYSQL_PASSWORD").c_str(), "loja",
                                   static_cast<unsigned>(std::stoul(Env("DURORIDO_TEST_MYSQL_PORT"))), nullptr, 0));
    const std::string find = "SELECT id FROM information_schema.processlist WHERE id <> CONNECTION_ID() "
                             "AND user = 'durorido'";
    std::vector<std::string> ids;
    if (mysql_query(m, find.c_str()) == 0) {
        if (MYSQL_RES* r = mysql_store_result(m)) {
            while (MYSQL_ROW row = mysql_fetch_row(r))
                ids.push_back(row[0]);
            mysql_free_result(r);
        }
    }
    for (const std::string& id : ids)
        mysql_query(m, ("KILL CONNECTION " + id).c_str());
    mysql_close(m);
}

// D holds 0 to 999; its cross join yields up to a million numbers, of which those below n become
// rows, so an n above one million still gives one million rows.
void FbFillBig(long n)
{
    // Recursion stops at 1024 levels: a thousand times a thousand at most.
    FbExec("loja", "DROP TABLE IF EXISTS grande;\n"
                   "CREATE TABLE grande (codigo varchar(20), descricao varchar(80), preco numeric(12,1));\n"
                   "INSERT INTO grande WITH RECURSIVE D(N) AS (SELECT 0 FROM RDB$DATABASE UNION ALL SELECT N + 1 FROM D "
                   "WHERE N < 999) SELECT A.N * 1000 + B.N, LPAD('', 60, 'x'), MOD(A.N * 1000 + B.N, 1000) / 10.0 "
                   "FROM D A CROSS JOIN D B WHERE A.N * 1000 + B.N < " + std::to_string(n));
}

// The SQL has no lower-case words, so FbExec's translation passes it through unchanged.
void FbKillReaders()
{
    // A user may end the other attachments of the same user.
    FbExec("loja", "DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID <> CURRENT_CONNECTION");
}

// Function-local static: one folder for the whole run, created on first use in Backends and
// removed only after main returns.
TempDir& SqliteDir()
{
    static TempDir dir;
    return dir;
}

// Lists the backends whose servers the environment announces; SQLite is always included because it
// needs no server.
std::vector<Backend> Backends()
{
    std::vector<Backend> out;
    // When databases are required, every server backend is listed even if its variable is empty;
    // it is then marked unavailable so SetUp fails it.
    const bool require = !Env("DURORIDO_REQUIRE_DATABASES").empty();
    auto wanted = [&](const char* variable) { return !Env(variable).empty() || require; };
    if (wanted("DURORIDO_TEST_PG_PORT")) {
        out.push_back({"PostgreSQL", 0, "loja", Env("DURORIDO_TEST_PG_PORT"), "durorido",
                       Env("DURORIDO_TEST_PG_PASSWORD"), "127.0.0.1", "numeric(12,2)", "double precision", "public.produtos", '"',
                       !Env("DURORIDO_TEST_PG_PORT").empty(), PgExec, PgFillBig, PgKillReaders});
    }
    if (wanted("DURORIDO_TEST_MYSQL_PORT")) {
        out.push_back({"MariaDB", 1, "loja", Env("DURORIDO_TEST_MYSQL_PORT"), "durorido",
                       Env("DURORIDO_TEST_MYSQL_PASSWORD"), "127.0.0.1", "decimal(12,2)", "double", "loja.produtos", '`',
                       !Env("DURORIDO_TEST_MYSQL_PORT").empty(), MyExec, MyFillBig, MyKillReaders});
    }
    // SQLite's database parameter is the file path itself; user, password, port and address are
    // empty, and it gets no fillBig or killReaders, so the mid-export test skips it.
    const std::string sqlite = SqliteDir().file("loja.db");
    out.push_back({"SQLite", 2, sqlite, "", "", "", "", "decimal(12,2)", "double", "main.produtos", '"', true,
                   [sqlite](const std::string& sql) { LiteExec(sqlite, sql); }});
    if (wanted("DURORIDO_TEST_FB_PORT")) {
        // Empty schemaTable: the schema-qualified connect in ConnectCodesAndColumns is skipped for
        // Firebird.
        out.push_back({"Firebird", 3, "loja", Env("DURORIDO_TEST_FB_PORT"), "durorido", Env("DURORIDO_TEST_FB_PASSWORD"),
                       "127.0.0.1", "numeric(12,2)", "double precision", "", '"', !Env("DURORIDO_TEST_FB_PORT").empty(),
                       [](const std::string& sql) { FbExec("loja", sql); }, FbFillBig, FbKillReaders});
    }
    if (wanted("DURORIDO_TEST_ODBC_PG_DSN")) {
        // Both ODBC entries share connection type 4 and prepare tables through the native client
        // of the same server.
        out.push_back({"OdbcPostgreSQL", 4, Env("DURORIDO_TEST_ODBC_PG_DSN"), "", "durorido",
                       Env("DURORIDO_TEST_PG_PASSWORD"), "", "numeric(12,2)", "double precision", "public.produtos", '"',
                       !Env("DURORIDO_TEST_ODBC_PG_DSN").empty(), PgExec, PgFillBig, PgKillReaders});
    }
    if (wanted("DURORIDO_TEST_ODBC_MY_DSN")) {
        out.push_back({"OdbcMariaDB", 4, Env("DURORIDO_TEST_ODBC_MY_DSN"), "", "durorido",
                       Env("DURORIDO_TEST_MYSQL_PASSWORD"), "", "decimal(12,2)", "double", "loja.produtos", '`',
                       !Env("DURORIDO_TEST_ODBC_MY_DSN").empty(), MyExec,
                       // Debian 12's MariaDB ODBC driver (3.1.15) reads the whole
                       // result before the first row: no session to end mid-stream.
                       nullptr, nullptr});
    }
    return out;
}

class Database : public ::testing::TestWithParam<Backend> {
protected:
    // Rebuilds produtos with the same four rows before each test, so every test starts from known
    // data whatever earlier tests changed.
    void SetUp() override
    {
        const Backend& b = GetParam();
        if (!b.available)
            FAIL() << b.name << " is not running: run the tests through scripts/test.sh";
        // Drops any connection left open by an earlier test; the tests expect the first Connect in
        // a test to return 0.
        DbDisconnect();
        b.exec(
            "DROP TABLE IF EXISTS produtos;\n"
            "CREATE TABLE produtos (codigo varchar(40), descricao varchar(200), preco " + b.numericType +
            ", linha3 varchar(40), linha4 varchar(40), preco_texto varchar(20));\n"
            "INSERT INTO produtos VALUES ('7891000100103', 'Leite Integral 1L', 4.99, 'Oferta', 'Leve 2', 'R$ 4,99');\n"
            // Line ends and a tab right inside the string literals.
            "INSERT INTO produtos VALUES ('7891000053508', 'Caf\xC3\xA9; Pil\xC3\xA3o\r\n500g', "
            "1234.5, NULL, 'x', '1.234,50');\n"
            "INSERT INTO produtos VALUES ('0012345678905', NULL, 0, 'a\tb', NULL, NULL);\n"
            "INSERT INTO produtos VALUES (NULL, 'Sem c\xC3\xB3" "digo', 12.35, '', '', 'R$ 12,35')");
    }
    void TearDown() override { DbDisconnect(); }

    // Sets every connection parameter for this backend; the password is passed separately so a
    // wrong one can be tried.
    void SetParams(const std::string& table, const std::string& password)
    {
        const Backend& b = GetParam();
        testsupport::SetDbParams(b.type, b.user, password, b.database, b.port, b.address, table);
    }
    // Returns the library's code: the tests expect 0 on a new connection, 1 when already
    // connected, -1 on a failed login and -2 when the table is missing.
    int32_t Connect(const std::string& table = "produtos") 
    {
        SetParams(table, GetParam().password);
        return DbConnect();
    }
    // four selects whether linha3 and linha4 are mapped too; the returned text is the library's
    // status, "OK" or "Failure" in these tests.
    std::string Map(bool four, const char* price = "preco")
    {
        char status[256];
        DbSetFieldMap(four, status, "codigo", "descricao", price, "linha3", "linha4");
        return status;
    }
    // Wraps DbExportTxt; the tests expect an empty separator to behave as ";".
    bool Export(const std::string& path, std::string* statusOut = nullptr, const char* separator = ";")
    {
        char status[256];
        const bool ok = DbExportTxt(separator, path.c_str(), status) != 0;
        if (statusOut)
            *statusOut = status;
        return ok;
    }
    std::vector<std::string> FieldNames()
    {
        // Static so that the 255 by 256 buffer is not placed on the stack; it is cleared on every
        // call so that no name left from a previous table can leak through.
        static char names[255][256];
        std::memset(names, 0, sizeof names);
        // DbGetFieldNames returns the index of the last name; a negative value yields an empty
        // list, as the -2 case expects.
        const int32_t last = DbGetFieldNames(names);
        std::vector<std::string> out;
        for (int32_t i = 0; i <= last; ++i)
            out.push_back(names[i]);
        return out;
    }

    TempDir dir;
};

// Expected three-column export of produtos: the ";" and the CR LF inside a description each become
// spaces, NULLs become empty fields, and numeric prices are written as R$ with a comma decimal and
// dot thousands, so 1234.5 becomes R$ 1.234,50.
const std::string kTwoLines =
    "7891000100103;Leite Integral 1L;R$ 4,99\r\n"
    "7891000053508;Caf\xC3\xA9  Pil\xC3\xA3o  500g;R$ 1.234,50\r\n"
    "0012345678905;;R$ 0,00\r\n"
    ";Sem c\xC3\xB3" "digo;R$ 12,35\r\n";

TEST_P(Database, ConnectCodesAndColumns)
{
    const Backend& b = GetParam();
    // SQLite has no login, so the wrong-password check runs only for backends with a user.
    if (!b.user.empty()) {
        SetParams("produtos", "senha errada");
        EXPECT_EQ(DbConnect(), -1) << "wrong password";
    }
    EXPECT_EQ(Connect("nao_existe"), -2);
    EXPECT_EQ(FieldNames(), std::vector<std::string>{}) << "nothing stays open after -2";
    EXPECT_EQ(Connect(), 0);
    EXPECT_EQ(Connect(), 1);
    EXPECT_EQ(FieldNames(), (std::vector<std::string>{"codigo", "descricao", "preco", "linha3", "linha4", "preco_texto"}));
    DbDisconnect();
    if (!b.schemaTable.empty()) {
        EXPECT_EQ(Connect(b.schemaTable), 0) << "schema-qualified";
    }
    DbDisconnect();
    // Parameter 0 is the connection type; "7" is outside the known types and must fail as a login
    // does.
    DbSetParam(0, "7");
    EXPECT_EQ(DbConnect(), -1) << "unknown connection type";
}

TEST_P(Database, MappingIsRefusedForBlankOrUnknownColumns)
{
    ASSERT_EQ(Connect(), 0);
    char status[256];
    // A description of only a space, a blank fourth column while four are requested, and an
    // unknown price column must each be refused.
    DbSetFieldMap(0, status, "codigo", " ", "preco", "", "");
    EXPECT_STREQ(status, "Failure");
    DbSetFieldMap(1, status, "codigo", "descricao", "preco", "linha3", "");
    EXPECT_STREQ(status, "Failure");
    DbSetFieldMap(0, status, "codigo", "descricao", "nao_existe", "", "");
    EXPECT_STREQ(status, "Failure");
    std::string why;
    // After the refused maps no export may run or create a file.
    EXPECT_FALSE(Export(dir.file("p.txt"), &why));
    EXPECT_FALSE(std::filesystem::exists(dir.file("p.txt")));
    EXPECT_EQ(Map(false), "OK");
    EXPECT_EQ(Map(true), "OK");
}

TEST_P(Database, ExportBytesWithNumericAndTextPrices)
{
    ASSERT_EQ(Connect(), 0);
    ASSERT_EQ(Map(false), "OK");
    std::string status;
    ASSERT_TRUE(Export(dir.file("produtos.txt"), &status)) << status;
    EXPECT_EQ(status, "4 produtos exportados");
    EXPECT_EQ(ReadBytes(dir.file("produtos.txt")), kTwoLines);

    ASSERT_EQ(Map(true), "OK");
    // Tab in linha3 becomes a space, and NULL or empty extra columns become empty fields.
    ASSERT_TRUE(Export(dir.file("quatro.txt"), &status, "")) << "empty separator means ;";
    EXPECT_EQ(ReadBytes(dir.file("quatro.txt")),
              "7891000100103;Leite Integral 1L;R$ 4,99;Oferta;Leve 2\r\n"
              "7891000053508;Caf\xC3\xA9  Pil\xC3\xA3o  500g;R$ 1.234,50;;x\r\n"
              "0012345678905;;R$ 0,00;a b;\r\n"
              ";Sem c\xC3\xB3" "digo;R$ 12,35;;\r\n");

    // A text price column is copied as stored: "1.234,50" keeps no R$ and a NULL gives an empty
    // field.
    ASSERT_EQ(Map(false, "preco_texto"), "OK");
    ASSERT_TRUE(Export(dir.file("texto.txt")));
    EXPECT_EQ(ReadBytes(dir.file("texto.txt")),
              "7891000100103;Leite Integral 1L;R$ 4,99\r\n"
              "7891000053508;Caf\xC3\xA9  Pil\xC3\xA3o  500g;1.234,50\r\n"
              "0012345678905;;\r\n"
              ";Sem c\xC3\xB3" "digo;R$ 12,35\r\n");
}

// A binary floating-point price is written as its shortest exact decimal:
// 4.99 stays R$ 4,99, never R$ 4,98 from 4.9899999...
TEST_P(Database, DoublePricesAreRoundedFromTheirShortestText)
{
    const Backend& b = GetParam();
    b.exec("DROP TABLE IF EXISTS reais;\n"
           "CREATE TABLE reais (codigo varchar(20), descricao varchar(20), preco " + b.doubleType + ");\n"
           "INSERT INTO reais VALUES ('1', 'a', 4.99), ('2', 'b', 1234.5), ('3', 'c', 0.1), ('4', 'd', 2.675)");
    ASSERT_EQ(Connect("reais"), 0);
    char status[256];
    DbSetFieldMap(0, status, "codigo", "descricao", "preco", "", "");
    ASSERT_STREQ(status, "OK");
    std::string why;
    ASSERT_TRUE(Export(dir.file("reais.txt"), &why)) << why;
    // Worked example: 2.675 as a double lies just below 2.675, but its shortest text is "2.675",
    // which rounds half up to R$ 2,68; 0.1 gives R$ 0,10.
    EXPECT_EQ(ReadBytes(dir.file("reais.txt")), "1;a;R$ 4,99\r\n2;b;R$ 1.234,50\r\n3;c;R$ 0,10\r\n4;d;R$ 2,68\r\n");
    DbDisconnect();
    b.exec("DROP TABLE reais");
}

TEST_P(Database, HostileNamesAreOnlyNames)
{
    const Backend& b = GetParam();
    // q is this backend's identifier quote, double quote or backtick, so the names attack the
    // quoting that the library must apply.
    const std::string q(1, b.quote);
    // A table and a column whose names try to end the statement.
    const std::string table = "x" + q + "; DROP TABLE produtos; --";
    const std::string column = "c" + q + ", (SELECT 1) AS " + q + "y";
    std::string quotedTable = table, quotedColumn = column;
    // Quotes both names for the setup SQL by doubling every quote inside and wrapping the result,
    // e.g. x"; becomes "x"";".
    for (std::string* s : {&quotedTable, &quotedColumn}) {
        std::string doubled;
        for (char c : *s)
            doubled += (std::string(1, c) == q) ? q + q : std::string(1, c);
        *s = q + doubled + q;
    }
    b.exec("DROP TABLE IF EXISTS " + quotedTable + ";\n" + "CREATE TABLE " + quotedTable + " (" + quotedColumn +
           " varchar(20), d varchar(20), p varchar(20));\n" + "INSERT INTO " + quotedTable +
           " VALUES ('1', 'seguro', '2')");
    // The library receives the raw name and must quote it itself; success, the right column list
    // and an intact produtos show the name was never run as SQL.
    ASSERT_EQ(Connect(table), 0);
    EXPECT_EQ(FieldNames(), (std::vector<std::string>{column, "d", "p"}));
    char status[256];
    DbSetFieldMap(0, status, column.c_str(), "d", "p", "", "");
    ASSERT_STREQ(status, "OK");
    ASSERT_TRUE(Export(dir.file("h.txt")));
    EXPECT_EQ(ReadBytes(dir.file("h.txt")), "1;seguro;2\r\n");
    DbDisconnect();
    EXPECT_EQ(Connect(), 0) << "produtos is still there";
    b.exec("DROP TABLE " + quotedTable);
}

TEST_P(Database, MoreThan255Columns)
{
    const Backend& b = GetParam();
    std::string create = "CREATE TABLE largo (";
    // 300 int columns c0 to c299, more than the 255 names the buffer holds.
    for (int i = 0; i < 300; ++i)
        create += (i ? ", c" : "c") + std::to_string(i) + " int";
    b.exec("DROP TABLE IF EXISTS largo;\n" + create + ")");
    ASSERT_EQ(Connect("largo"), 0);
    const std::vector<std::string> names = FieldNames();
    // Only the first 255 names come back: c0 through c254.
    ASSERT_EQ(names.size(), 255u);
    EXPECT_EQ(names.front(), "c0");
    EXPECT_EQ(names.back(), "c254");
    DbDisconnect();
    b.exec("DROP TABLE largo");
}

TEST_P(Database, ExportWhileNotConnectedChangesNothing)
{
    WriteBytes(dir.file("produtos.txt"), "antigo\r\n");
    std::string status;
    char buffer[256];
    // No Connect: the export must fail with a reason and leave the existing file untouched.
    DbSetFieldMap(0, buffer, "codigo", "descricao", "preco", "", "");
    EXPECT_FALSE(Export(dir.file("produtos.txt"), &status));
    EXPECT_FALSE(status.empty());
    EXPECT_EQ(ReadBytes(dir.file("produtos.txt")), "antigo\r\n");
}

TEST_P(Database, IntervalRepeatsTheLastExportWithNotices)
{
    const Backend& b = GetParam();
    ASSERT_EQ(Connect(), 0);
    ASSERT_EQ(Map(false), "OK");
    g_notices = 0;
    // Both notices point at the same counter, so one export counts 2.
    DbSetExportNotify2(CountNotice);
    DbSetExportNotify(CountNotice);
    ASSERT_TRUE(Export(dir.file("produtos.txt")));
    EXPECT_EQ(g_notices.load(), 2) << "both notices after the export on request";

    b.exec("INSERT INTO produtos VALUES ('999', 'Novo', 1, '', '', '')");
    // From here the library repeats the last export in the background; the poll allows up to 10
    // seconds for the new row to show up in the file.
    DbSetExportInterval(200);
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (ReadBytes(dir.file("produtos.txt")).find("999;Novo;R$ 1,00") == std::string::npos &&
           std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(20ms);
    EXPECT_NE(ReadBytes(dir.file("produtos.txt")).find("999;Novo;R$ 1,00\r\n"), std::string::npos);
    const int before = g_notices.load();
    // 700 ms spans several 200 ms ticks, so at least one more export, with its two notices, must
    // have happened.
    std::this_thread::sleep_for(700ms);
    EXPECT_GE(g_notices.load(), before + 2) << "repeats go on, each announced";
    // The first pause lets a repeat already in progress finish; the count must then stay flat for
    // the next 500 ms.
    DbSetExportInterval(0);
    std::this_thread::sleep_for(300ms);
    const int stopped = g_notices.load();
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(g_notices.load(), stopped) << "interval 0 stops the repeats";
    // Notices are cleared so that later tests never call into this test's counter.
    DbSetExportNotify2(nullptr);
    DbSetExportNotify(nullptr);
}

// A table emptied mid-sync must not blank the shop's prices; the same
// barcode twice is counted and named.
TEST_P(Database, EmptyExportKeepsTheOldFileAndDuplicatesAreNamed)
{
    const Backend& b = GetParam();
    ASSERT_EQ(Connect(), 0);
    ASSERT_EQ(Map(false), "OK");
    WriteBytes(dir.file("produtos.txt"), "antigo\r\n");
    // Emptying the table makes the export find no rows, which must keep the previous file and
    // report why.
    b.exec("DELETE FROM produtos");
    std::string status;
    EXPECT_FALSE(Export(dir.file("produtos.txt"), &status));
    EXPECT_EQ(status, "0 produtos: arquivo anterior mantido");
    EXPECT_EQ(ReadBytes(dir.file("produtos.txt")), "antigo\r\n");
    std::size_t files = 0;
    // Only the old file may remain; a temporary file left over would add a second entry.
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        files += e.is_regular_file();
    EXPECT_EQ(files, 1u) << "no temporary file left";

    // Barcode '1' appears twice and is reported once; the two NULL barcodes are not counted as
    // repeats.
    b.exec("INSERT INTO produtos VALUES ('1', 'a', 1, '', '', ''), ('2', 'b', 2, '', '', ''), ('1', 'c', 3, '', '', ''), "
           "(NULL, 'd', 4, '', '', ''), (NULL, 'e', 5, '', '', '')");
    ASSERT_TRUE(Export(dir.file("produtos.txt"), &status)) << status;
    EXPECT_EQ(status, "5 produtos exportados; 1 codigo repetido (vale a primeira linha): 1")
        << "lines without a barcode are no repeat";
}

// The server ends the session while rows are streaming: the export fails
// with a reason, the old file stays, nothing temporary is left, and the
// next export works.
TEST_P(Database, SessionEndedMidExportKeepsTheOldFile)
{
    const Backend& b = GetParam();
    // Backends with no fillBig (SQLite and the ODBC MariaDB entry) are skipped.
    if (!b.fillBig)
        GTEST_SKIP() << b.name << ": no rows streaming from a server";
    b.fillBig(1000000);
    ASSERT_EQ(Connect("grande"), 0);
    ASSERT_EQ(Map(false), "OK");
    const std::string path = dir.file("grande.txt");
    WriteBytes(path, "antigo\r\n");
    std::atomic<bool> killed{false};
    // Polls for up to 1000 rounds of 5 ms for the temporary file (named with a leading dot before
    // grande.txt) to pass 100000 bytes, then ends the library's session from the server side.
    std::thread killer([&] {
        // Once the temporary file is growing, the rows are streaming.
        for (int i = 0; i < 1000 && !killed; ++i) {
            for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
                if (e.path().filename().string().rfind(".grande.txt", 0) == 0 && e.file_size() > 100000)
                    killed = true;
            }
            if (!killed)
                std::this_thread::sleep_for(5ms);
        }
        if (killed)
            b.killReaders();
    });
    std::string status;
    const bool exported = Export(path, &status);
    killer.join();
    ASSERT_TRUE(killed.load()) << "the rows never started streaming";
    // If the export finishes before the kill lands, the session was never cut mid-stream and the
    // test cannot show the failure path.
    ASSERT_FALSE(exported) << "the export ended before its session did";
    EXPECT_NE(status.find("Erro na leitura da tabela"), std::string::npos) << status;
    EXPECT_EQ(ReadBytes(path), "antigo\r\n");
    DbDisconnect();
    // Resets produtos to one row so the same connection settings can prove that a fresh export
    // works after the failure.
    b.exec("DELETE FROM produtos;\nINSERT INTO produtos VALUES ('1', 'a', 1, '', '', '')");
    ASSERT_EQ(Connect(), 0);
    ASSERT_EQ(Map(false), "OK");
    ASSERT_TRUE(Export(path, &status)) << status;
    EXPECT_EQ(ReadBytes(path), "1;a;R$ 1,00\r\n");
    std::size_t files = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        files += e.is_regular_file();
    EXPECT_EQ(files, 1u) << "no temporary file left";
    b.exec("DROP TABLE grande");
}

// Firebird: a WIN1252 database's accents arrive as UTF-8, and a table
// created without quotes (kept in capitals) is found by its name as typed.
TEST(FirebirdOnly, Win1252TextAndUnquotedNames)
{
    // Uses its own database loja1252, outside the parameterised table of backends.
    if (Env("DURORIDO_TEST_FB_PORT").empty())
        GTEST_SKIP() << "Firebird is not running";
    TempDir dir;
    FbExec("loja1252", "DROP TABLE IF EXISTS \"CAIXA\";\n"
                       "CREATE TABLE \"CAIXA\" (\"COD\" varchar(20), \"DESCR\" varchar(40), \"PRECO\" numeric(9,3));\n"
                       "INSERT INTO \"CAIXA\" VALUES ('1', 'Caf\xC3\xA9 Pil\xC3\xA3o a\xC3\xA7\xC3\xBA""car', 12.345)");
    DbDisconnect();
    // The table is asked for as "caixa" while it was created quoted as CAIXA; the connect must
    // still find it.
    testsupport::SetDbParams(3, "durorido", Env("DURORIDO_TEST_FB_PASSWORD"), "loja1252", Env("DURORIDO_TEST_FB_PORT"),
                             "127.0.0.1", "caixa");
    ASSERT_EQ(DbConnect(), 0) << "caixa is CAIXA";
    char status[256];
    DbSetFieldMap(0, status, "COD", "DESCR", "PRECO", "", "");
    ASSERT_STREQ(status, "OK");
    ASSERT_TRUE(DbExportTxt(";", dir.file("caixa.txt").c_str(), status)) << status;
    // numeric(9,3) 12.345 is rounded half up to two places, giving R$ 12,35.
    EXPECT_EQ(ReadBytes(dir.file("caixa.txt")), "1;Caf\xC3\xA9 Pil\xC3\xA3o a\xC3\xA7\xC3\xBA""car;R$ 12,35\r\n");
    DbDisconnect();
}

// Backends runs while tests are being registered; each backend's name becomes the suffix of its
// test names, so names must be unique identifiers.
INSTANTIATE_TEST_SUITE_P(Servers, Database, ::testing::ValuesIn(Backends()),
                         [](const auto& info) { return info.param.name; });

// PostgreSQL only: the server goes away and comes back during the repeats.
TEST(PostgresRepeats, ServerStoppedAndRestartedKeepsTheOldFileThenResumes)
{
    // DURORIDO_TEST_PG_STOP and DURORIDO_TEST_PG_START are shell commands run through std::system
    // to stop and start the server.
    if (Env("DURORIDO_TEST_PG_STOP").empty())
        GTEST_SKIP() << "PostgreSQL is not running";
    TempDir dir;
    PgExec("DROP TABLE IF EXISTS rep; CREATE TABLE rep (c text, d text, p numeric); INSERT INTO rep VALUES ('1','um',1)");
    DbDisconnect();
    SetPgParams("rep");
    ASSERT_EQ(DbConnect(), 0);
    char status[256];
    DbSetFieldMap(0, status, "c", "d", "p", "", "");
    const std::string path = dir.file("rep.txt");
    ASSERT_TRUE(DbExportTxt(";", path.c_str(), status));
    const std::string first = ReadBytes(path);
    ASSERT_EQ(first, "1;um;R$ 1,00\r\n");

    // With 150 ms ticks, the 600 ms outage covers about four repeats that all fail.
    DbSetExportInterval(150);
    ASSERT_EQ(std::system(Env("DURORIDO_TEST_PG_STOP").c_str()), 0);
    std::this_thread::sleep_for(600ms);  // several failing ticks
    EXPECT_EQ(ReadBytes(path), first) << "a failing repeat keeps the old file";
    ASSERT_EQ(std::system(Env("DURORIDO_TEST_PG_START").c_str()), 0);
    PgExec("INSERT INTO rep VALUES ('2','dois',2)");
    // Repeats reconnect on their own: the test never calls DbConnect again and waits up to 10
    // seconds for the new row.
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (ReadBytes(path).find("2;dois") == std::string::npos && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(50ms);
    EXPECT_EQ(ReadBytes(path), "1;um;R$ 1,00\r\n2;dois;R$ 2,00\r\n") << "reconnected by itself";
    DbSetExportInterval(0);
    DbDisconnect();
    std::size_t leftovers = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        leftovers += e.path().filename().string().rfind(".rep.txt", 0) == 0;
    EXPECT_EQ(leftovers, 0u);
}

// PostgreSQL down when the program starts: its start-up export fails, and
// the repeats write the file at the first tick after the server returns.
TEST(PostgresRepeats, ServerDownAtStartUpIsExportedFromOnceBack)
{
    if (Env("DURORIDO_TEST_PG_STOP").empty())
        GTEST_SKIP() << "PostgreSQL is not running";
    TempDir dir;
    PgExec("DROP TABLE IF EXISTS volta; CREATE TABLE volta (c text, d text, p numeric); INSERT INTO volta VALUES ('1','um',1)");
    DbDisconnect();
    ASSERT_EQ(std::system(Env("DURORIDO_TEST_PG_STOP").c_str()), 0);
    SetPgParams("volta");
    // The server is stopped before the first connect, so it fails with -1 and the first export
    // fails too.
    EXPECT_EQ(DbConnect(), -1);
    char status[256];
    DbSetFieldMap(0, status, "c", "d", "p", "", "");
    const std::string path = dir.file("volta.txt");
    EXPECT_FALSE(DbExportTxt("", path.c_str(), status));
    DbSetExportInterval(150);
    std::this_thread::sleep_for(500ms);
    // No file may appear while the server is down; once it is back, the repeats alone must write
    // it.
    EXPECT_FALSE(std::filesystem::exists(path));
    ASSERT_EQ(std::system(Env("DURORIDO_TEST_PG_START").c_str()), 0);
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (!std::filesystem::exists(path) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(50ms);
    EXPECT_EQ(ReadBytes(path), "1;um;R$ 1,00\r\n") << "no restart needed";
    DbSetExportInterval(0);
    DbDisconnect();
}

// A locked table (or a stalled server) never holds the caller for longer
// than the wait limit, here shortened; the old file stays.
TEST(PostgresWaits, LockedTableFailsWithinTheLimit)
{
    if (Env("DURORIDO_TEST_PG_PORT").empty())
        GTEST_SKIP() << "PostgreSQL is not running";
    TempDir dir;
    PgExec("DROP TABLE IF EXISTS trava; CREATE TABLE trava (c text, d text, p numeric); INSERT INTO trava VALUES ('1','um',1)");
    DbDisconnect();
    SetPgParams("trava");
    ASSERT_EQ(DbConnect(), 0);
    char status[256];
    DbSetFieldMap(0, status, "c", "d", "p", "", "");
    const std::string path = dir.file("trava.txt");
    ASSERT_TRUE(DbExportTxt("", path.c_str(), status)) << status;

    const std::string info = testsupport::PgConnInfo();
    PGconn* locker = PQconnectdb(info.c_str());
    ASSERT_EQ(PQstatus(locker), CONNECTION_OK);
    // ACCESS EXCLUSIVE blocks even plain reads, so the library's SELECT waits until the
    // transaction ends.
    PQclear(PQexec(locker, "BEGIN; LOCK TABLE trava IN ACCESS EXCLUSIVE MODE"));
    // Shortens the library's wait limit to 1500 ms and keeps the old value to restore at the end.
    const int saved = sqa::g_waitLimitMs.exchange(1500);

    auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(DbExportTxt("", path.c_str(), status));
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 3s);
    EXPECT_NE(std::string(status).find("nao respondeu"), std::string::npos) << status;
    EXPECT_EQ(ReadBytes(path), "1;um;R$ 1,00\r\n");

    // A repeat stuck on the lock: the export by button waits at most the
    // limit for it.
    DbSetExportInterval(50);
    std::this_thread::sleep_for(300ms);
    t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(DbExportTxt("", path.c_str(), status));
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 4s) << status;
    DbSetExportInterval(0);

    // Unlocked, the same connection works again.
    PQclear(PQexec(locker, "COMMIT"));
    PQfinish(locker);
    PgExec("INSERT INTO trava VALUES ('2','dois',2)");
    // Sleeping past the 1500 ms limit lets any repeat still waiting give up before the next check.
    std::this_thread::sleep_for(1600ms);  // a repeat still waiting gives up
    EXPECT_TRUE(DbExportTxt("", path.c_str(), status)) << status;
    EXPECT_EQ(ReadBytes(path), "1;um;R$ 1,00\r\n2;dois;R$ 2,00\r\n");
    sqa::g_waitLimitMs = saved;
    DbDisconnect();
}

// With another scan of the same large table under way, PostgreSQL would
// start ours where that one is (synchronised scans): with duplicated
// barcodes the price shown would flip from one export to the next.
TEST(PostgresOrder, SameDataGivesTheSameFile)
{
    if (Env("DURORIDO_TEST_PG_PORT").empty())
        GTEST_SKIP() << "PostgreSQL is not running";
    TempDir dir;
    // Larger than a quarter of shared_buffers (128 MB): scans synchronise.
    PgExec("DROP TABLE IF EXISTS grande_ordem; CREATE TABLE grande_ordem AS SELECT g::text AS c, repeat('x', 150) AS d, "
           "1 AS p FROM generate_series(1, 300000) g");
    const std::string info = testsupport::PgConnInfo();
    PGconn* other = PQconnectdb(info.c_str());
    ASSERT_EQ(PQstatus(other), CONNECTION_OK);
    // The cursor stops halfway through the table, so a synchronised scan would start near row
    // 150000 instead of row 1.
    PQclear(PQexec(other, "BEGIN; DECLARE meio CURSOR FOR SELECT * FROM grande_ordem"));
    PQclear(PQexec(other, "FETCH 150000 FROM meio"));

    DbDisconnect();
    SetPgParams("grande_ordem");
    ASSERT_EQ(DbConnect(), 0);
    char status[256];
    DbSetFieldMap(0, status, "c", "d", "p", "", "");
    const std::string path = dir.file("ordem.txt");
    ASSERT_TRUE(DbExportTxt("", path.c_str(), status)) << status;
    const std::string bytes = ReadBytes(path);
    // Rows were inserted in generate_series order, so an export read from the table's start begins
    // with "1;".
    EXPECT_EQ(bytes.substr(0, 2), "1;") << "read from the table's start";
    PQclear(PQexec(other, "COMMIT"));
    PQfinish(other);
    DbDisconnect();
    PgExec("DROP TABLE grande_ordem");
}

// A process killed in the middle of an export leaves the old file whole,
// and the next export clears what it left behind.
TEST(PostgresKill, KilledExportKeepsTheOldFile)
{
    if (Env("DURORIDO_TEST_PG_PORT").empty())
        GTEST_SKIP() << "PostgreSQL is not running";
    TempDir dir;
    PgExec("DROP TABLE IF EXISTS grande; CREATE TABLE grande AS SELECT g::text AS c, repeat('x', 60) AS d, "
           "(g % 1000)::numeric / 10 AS p FROM generate_series(1, 1500000) g");
    const std::string path = dir.file("grande.txt");
    WriteBytes(path, "antigo\r\n");
    // The export runs in a child process so that it can be killed with SIGKILL without taking the
    // test process with it.
    const pid_t child = ::fork();
    if (child == 0) {
        SetPgParams("grande");
        // _exit skips atexit handlers and static destructors in the child; exit code 3 marks a
        // failed connect.
        if (DbConnect() != 0)
            _exit(3);
        char status[256];
        DbSetFieldMap(0, status, "c", "d", "p", "", "");
        DbExportTxt(";", path.c_str(), status);
        _exit(0);
    }
    // Kill it once its temporary file is growing.
    bool sawTemp = false;
    // Waits up to 400 rounds of 10 ms for the temporary file to pass 100000 bytes before killing
    // the child.
    for (int i = 0; i < 400 && !sawTemp; ++i) {
        for (const auto& e : std::filesystem::directory_iterator(dir.path()))
            sawTemp = sawTemp || (e.path().filename().string().rfind(".grande.txt", 0) == 0 && e.file_size() > 100000);
        if (!sawTemp)
            std::this_thread::sleep_for(10ms);
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    EXPECT_TRUE(sawTemp) << "the export was under way";
    EXPECT_EQ(ReadBytes(path), "antigo\r\n");

    // The next export (here of a small table) removes the leftover.
    PgExec("DROP TABLE IF EXISTS pequeno; CREATE TABLE pequeno (c text, d text, p text); INSERT INTO pequeno VALUES ('1','a','b')");
    DbDisconnect();
    SetPgParams("pequeno");
    ASSERT_EQ(DbConnect(), 0);
    char status[256];
    DbSetFieldMap(0, status, "c", "d", "p", "", "");
    ASSERT_TRUE(DbExportTxt(";", path.c_str(), status));
    EXPECT_EQ(ReadBytes(path), "1;a;b\r\n");
    std::size_t files = 0;
    // Counts every entry, not only regular files: the final file must be the only thing left in
    // the folder.
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
        (void)e;
        ++files;
    }
    EXPECT_EQ(files, 1u) << "no temporary file left";
    DbDisconnect();
    PgExec("DROP TABLE grande; DROP TABLE pequeno");
}

}  // namespace

// Runs all tests, then shuts the library down before main returns and function-local statics such
// as the SQLite folder are destroyed.
int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    DbShutdown();
    return result;
}
