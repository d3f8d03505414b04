// The statement builder and the ODBC connection string, as tables: no name
// may change what the SQL or the connection string says.
#include <gtest/gtest.h>

#include "Select.h"
#include "Source.h"
#include "Sq_access.h"

using sqa::BuildSelect;
using sqa::QuoteRule;

namespace {

// Each case pairs columns, a table and the source's quote character with the SQL BuildSelect must
// return, or nullopt when it must refuse. An empty column list gives "*", a dotted table is quoted
// part by part, and a quote inside a name is doubled, so the whole text stays one quoted name.
TEST(Select, EveryNameIsQuotedByTheSourcesRule)
{
    struct Case {
        std::vector<std::string> columns;
        std::string table;
        char quote;
        std::optional<std::string> sql;
    };
    // With quote '\0' only plain names pass: a space or a leading digit gives nullopt. A NUL
    // inside a name, an empty table or column, the lone high byte and a table ending in a dot are
    // all refused here.
    const Case cases[] = {
        {{"codigo", "preco"}, "produtos", '"', "SELECT \"codigo\", \"preco\" FROM \"produtos\""},
        {{}, "loja.produtos", '`', "SELECT * FROM `loja`.`produtos`"},
        {{"a\"b"}, "t", '"', "SELECT \"a\"\"b\" FROM \"t\""},
        {{"c`, (SELECT 1) AS `y"}, "x`; DROP TABLE p; --", '`',
         "SELECT `c``, (SELECT 1) AS ``y` FROM `x``; DROP TABLE p; --`"},
        {{"pre\xC3\xA7o"}, "t", '"', "SELECT \"pre\xC3\xA7o\" FROM \"t\""},
        // No quote character: plain names only.
        {{"codigo"}, "dbo.produtos", '\0', "SELECT codigo FROM dbo.produtos"},
        {{"c d"}, "t", '\0', std::nullopt},
        {{"1c"}, "t", '\0', std::nullopt},
        // Never usable.
        {{std::string("a\0b", 3)}, "t", '"', std::nullopt},
        {{"a"}, "", '"', std::nullopt},
        {{""}, "t", '"', std::nullopt},
        {{"\xC3"}, "t", '"', std::nullopt},
        {{"a"}, "loja.", '"', std::nullopt},
    };
    for (const Case& c : cases) {
        // Several cases share the table "t", so the trace narrows a failure only to that group.
        SCOPED_TRACE(c.table);
        EXPECT_EQ(BuildSelect(c.columns, c.table, QuoteRule{c.quote}), c.sql);
    }
}

// A bare database name becomes "DSN=name". UID and PWD are appended only when not empty. A value
// holding ';', '}', '=' or a leading blank is braced with each '}' doubled, as "s;e}nha" gives
// "{s;e}}nha}". A string that already names Uid and PWD, even spelt "Uid", comes back unchanged.
TEST(OdbcConnection, UserAndPasswordAreAddedBracedUnlessTheStringHasThem)
{
    struct Case {
        std::string database, user, password, connection;
    };
    const Case cases[] = {
        {"loja", "ana", "s;e}nha", "DSN=loja;UID=ana;PWD={s;e}}nha}"},
        {"loja", "", "", "DSN=loja"},
        {"loja", " ana", "a=b", "DSN=loja;UID={ ana};PWD={a=b}"},
        {"Driver={FreeTDS};Server=10.0.0.2;Database=loja", "sa", "x",
         "Driver={FreeTDS};Server=10.0.0.2;Database=loja;UID=sa;PWD=x"},
        {"DSN=loja;Uid=outro;PWD=segredo;", "ana", "s", "DSN=loja;Uid=outro;PWD=segredo;"},
    };
    for (const Case& c : cases) {
        sqa::Params p;
        p.database = c.database;
        p.user = c.user;
        p.password = c.password;
        EXPECT_EQ(sqa::OdbcConnectionString(p), c.connection);
    }
}

// The source table must match DbConnectionTypes entry for entry. SourceTypeOf accepts the decimal
// text of each index, while the listed texts (empty, negative, leading zero, non-digit) give
// nothing.
TEST(SourceTable, OneSourceForEachTypeTheHeaderLists)
{
    ASSERT_EQ(sqa::SourceKinds().size(), static_cast<std::size_t>(DB_CONNECTION_TYPE_COUNT));
    for (int i = 0; i < DB_CONNECTION_TYPE_COUNT; ++i) {
        EXPECT_STREQ(sqa::SourceKinds()[static_cast<std::size_t>(i)].name, DbConnectionTypes[i]);
        EXPECT_EQ(sqa::SourceTypeOf(std::to_string(i)), static_cast<sqa::SourceType>(i));
    }
    for (const char* bad : {"", "5", "-1", "01", "x"})
        EXPECT_FALSE(sqa::SourceTypeOf(bad)) << bad;
}

}  // namespace
