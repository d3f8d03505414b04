/*
 * Exercises the settings store, which keeps its values in the global Settings. LoadSettingsFrom
 * reads DURorido.ini from a folder into that object, SaveSettings writes it back into
 * Settings.AppFolder, and WriteDefaultSettings writes a fixed default file without touching it.
 * The same tests cover the scrambled login and the layout file ro_roz.ini, which WriteSgdFile and
 * CheckSgdFile handle in the current directory. Settings and SettingsFileMode are shared by all
 * the tests, so each test resets or restores them, and a save needs AppFolder set first, either
 * directly or by a load.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <sys/resource.h>
#include <sys/stat.h>

#include "Settings.h"
#include "TempDir.h"

using testsupport::ReadBytes;
using testsupport::TempDir;
using testsupport::WriteBytes;

namespace {

// The exact bytes of the default file: sections, their order and each key spelling, including the
// lower-case c of the last key, are compared byte for byte.
const std::string kDefaultFile =
    "[SERVER]\r\n"
    "Porta=250\r\n"
    "\r\n"
    "[DISPLAY]\r\n"
    "M.Padrao=1\r\n"
    "DuasLinhas=1\r\n"
    "QuatroLinhas=0\r\n"
    "MGreet1=  Passe o Produto\r\n"
    "MGreet2=\r\n"
    "MGreet3=\r\n"
    "MGreet4=\r\n"
    "\r\n"
    "[BANCO TXT]\r\n"
    "Habilitado=0\r\n"
    "BDPath=\r\n"
    "\r\n"
    "[BANCO SQL]\r\n"
    "Habilitado=0\r\n"
    "Tipo Conexao=0\r\n"
    "Usuario=\r\n"
    "Senha=\r\n"
    "Base Dados=\r\n"
    "Porta Servidor=\r\n"
    "IP Sertvidor=\r\n"
    "Tabela=\r\n"
    "Timer Expor.=\r\n"
    "C. CodBarras=\r\n"
    "C. Descricao=\r\n"
    "C. Preco=\r\n"
    "C. Linha3=\r\n"
    "c. Linha4=\r\n";

class SettingsTest : public ::testing::Test {
protected:
    // The functions under test share this one global object, so it is reset before each test.
    void SetUp() override { Settings = SettingsState{}; }
    std::string iniPath() const { return dir.file("DURorido.ini"); }
    // A fresh temporary folder for each test, so no test sees another's ini file.
    TempDir dir;
};

TEST_F(SettingsTest, DefaultFileBytesAndOwnerOnlyMode)
{
    Settings.AppFolder = dir.folder();
    ASSERT_TRUE(WriteDefaultSettings());
    EXPECT_EQ(ReadBytes(iniPath()), kDefaultFile);
    struct stat st {};
    ASSERT_EQ(::stat(iniPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(Settings.Porta, "") << "WriteDefaultSettings does not touch the state";
}

TEST_F(SettingsTest, DefaultFileLoadsAsDefaults)
{
    WriteBytes(iniPath(), kDefaultFile);
    // A load also sets AppFolder to the folder it read from, which is where a later save writes.
    ASSERT_TRUE(LoadSettingsFrom(dir.folder()));
    EXPECT_EQ(Settings.Porta, "250");
    EXPECT_TRUE(Settings.MPadrao);
    EXPECT_TRUE(Settings.DuasLinhas);
    EXPECT_FALSE(Settings.QuatroLinhas);
    EXPECT_EQ(Settings.MGreet1, "Passe o Produto") << "leading blanks are stripped on reading";
    EXPECT_EQ(Settings.TipoConexao, 0);
    EXPECT_EQ(Settings.AppFolder, dir.folder());
}

TEST_F(SettingsTest, MissingFileChangesOnlyAppFolder)
{
    Settings.Porta = "999";
    Settings.DuasLinhas = true;
    // A missing file is not an error: the load returns false, keeps the old values and creates
    // nothing.
    EXPECT_FALSE(LoadSettingsFrom(dir.folder()));
    EXPECT_EQ(Settings.Porta, "999");
    EXPECT_TRUE(Settings.DuasLinhas);
    EXPECT_EQ(Settings.AppFolder, dir.folder());
    EXPECT_FALSE(std::filesystem::exists(iniPath()));
}

TEST_F(SettingsTest, FileThatExistsButCannotBeReadIsRaised)
{
    // The path exists but cannot be read as a file, which must throw instead of counting as
    // missing, and the state stays as it was.
    std::filesystem::create_directory(iniPath());  // exists, but read() fails
    Settings.Porta = "999";
    EXPECT_THROW(LoadSettingsFrom(dir.folder()), SettingsFileError);
    EXPECT_EQ(Settings.Porta, "999");
}

TEST_F(SettingsTest, EmptyFileResetsEveryField)
{
    Settings.Porta = "1";
    Settings.MPadrao = true;
    Settings.TipoConexao = 4;
    Settings.Senha = "x";
    // Unlike a missing file, an empty one is read, and each key it lacks takes its default.
    WriteBytes(iniPath(), "");
    ASSERT_TRUE(LoadSettingsFrom(dir.folder()));
    EXPECT_EQ(Settings.Porta, "");
    EXPECT_FALSE(Settings.MPadrao);
    EXPECT_EQ(Settings.TipoConexao, 0);
    EXPECT_EQ(Settings.Senha, "");
}

// One text written into both DISPLAY and BANCO SQL, with the boolean and the integer it must give.
struct ValueCase {
    std::string line;
    bool duasLinhas;
    int32_t tipoConexao;
};

class SettingsValues : public ::testing::TestWithParam<ValueCase> {};

// The rows show two rules. A boolean is true for "1", "1x", "10" and " 1 ", and false for "0",
// "true", "yes" and empty. The integer must be the whole trimmed text and fit in 32 bits, so "1x",
// "1 2" and 2147483648 give 0.
TEST_P(SettingsValues, MalformedValuesNeverFail)
{
    const ValueCase& c = GetParam();
    TempDir dir;
    // Writing the same two lines into both sections lets each key find its line in its own
    // section: DuasLinhas in DISPLAY and Tipo Conexao in BANCO SQL.
    WriteBytes(dir.file("DURorido.ini"), "[DISPLAY]\n" + c.line + "\n[BANCO SQL]\n" + c.line + "\n");
    Settings = SettingsState{};
    ASSERT_TRUE(LoadSettingsFrom(dir.folder()));
    EXPECT_EQ(Settings.DuasLinhas, c.duasLinhas) << c.line;
    EXPECT_EQ(Settings.TipoConexao, c.tipoConexao) << c.line;
}

// Each line sets both a boolean and the integer to the same text.
INSTANTIATE_TEST_SUITE_P(
    Values, SettingsValues,
    ::testing::Values(ValueCase{"DuasLinhas=true\nTipo Conexao=true", false, 0},
                      ValueCase{"DuasLinhas=yes\nTipo Conexao=yes", false, 0},
                      ValueCase{"DuasLinhas=1x\nTipo Conexao=1x", true, 0},
                      ValueCase{"DuasLinhas=\nTipo Conexao=", false, 0},
                      ValueCase{"DuasLinhas=1\nTipo Conexao=2", true, 2},
                      ValueCase{"DuasLinhas=0\nTipo Conexao=-1", false, -1},
                      ValueCase{"DuasLinhas=10\nTipo Conexao=abc", true, 0},
                      ValueCase{"DuasLinhas= 1 \nTipo Conexao= 12 ", true, 12},
                      ValueCase{"DuasLinhas=1\nTipo Conexao=2147483647", true, 2147483647},
                      ValueCase{"DuasLinhas=1\nTipo Conexao=2147483648", true, 0},
                      ValueCase{"DuasLinhas=1\nTipo Conexao=-2147483648", true, INT32_MIN},
                      ValueCase{"DuasLinhas=1\nTipo Conexao=1 2", true, 0}));

// A file as another tool or a person writes it: LF line ends, byte-order
// mark, comments, other order and case, unknown keys and sections, and the
// line-4 column key spelled with an upper-case C.
const std::string kForeignFile =
    "\xEF\xBB\xBF; DURorido\n"
    "[banco sql]\n"
    "C. Linha4 = promo\n"
    "tabela=produtos\n"
    "Habilitado=1\n"
    "Tipo Conexao = 2\n"
    "Anotacao=do not touch\n"
    "\n"
    "[Extra]\n"
    "; keep this comment\n"
    "foo=bar\n"
    "\n"
    "[display]\n"
    "duaslinhas=0\n"
    "QuatroLinhas=1\n"
    "MGreet2=\"Bem-vindo\"\n"
    "\n"
    "[SERVER]\n"
    "porta=2500\n";

TEST_F(SettingsTest, ForeignFileLoadsAndSaveChangesOnlyOurValues)
{
    WriteBytes(iniPath(), kForeignFile);
    ASSERT_TRUE(LoadSettingsFrom(dir.folder()));
    // Sections and keys are found regardless of case and of blanks around =, and Habilitado is
    // read per section.
    EXPECT_EQ(Settings.CLinha4, "promo");
    EXPECT_EQ(Settings.Tabela, "produtos");
    EXPECT_TRUE(Settings.SqlHabilitado);
    EXPECT_FALSE(Settings.TxtHabilitado) << "BANCO TXT's Habilitado is another setting";
    EXPECT_EQ(Settings.TipoConexao, 2);
    EXPECT_FALSE(Settings.DuasLinhas);
    EXPECT_TRUE(Settings.QuatroLinhas);
    EXPECT_EQ(Settings.MGreet2, "\"Bem-vindo\"");
    EXPECT_EQ(Settings.Porta, "2500");

    Settings.CLinha4 = "promo2";
    Settings.Porta = "251";
    Settings.BDPath = "/srv/loja/produtos.txt";
    ASSERT_TRUE(SaveSettings());
    // Each of our keys found in the file is rewritten in place, in the file's spelling and without
    // blanks around the =. Keys a section lacks follow its last line in default order, BANCO TXT
    // is added at the end, and the comment, byte-order mark, Extra and Anotacao stay as they were.
    EXPECT_EQ(ReadBytes(iniPath()),
              "\xEF\xBB\xBF; DURorido\r\n"
              "[banco sql]\r\n"
              "C. Linha4=promo2\r\n"
              "tabela=produtos\r\n"
              "Habilitado=1\r\n"
              "Tipo Conexao=2\r\n"
              "Anotacao=do not touch\r\n"
              "Usuario=\r\n"
              "Senha=\r\n"
              "Base Dados=\r\n"
              "Porta Servidor=\r\n"
              "IP Sertvidor=\r\n"
              "Timer Expor.=\r\n"
              "C. CodBarras=\r\n"
              "C. Descricao=\r\n"
              "C. Preco=\r\n"
              "C. Linha3=\r\n"
              "\r\n"
              "[Extra]\r\n"
              "; keep this comment\r\n"
              "foo=bar\r\n"
              "\r\n"
              "[display]\r\n"
              "duaslinhas=0\r\n"
              "QuatroLinhas=1\r\n"
              "MGreet2=\"Bem-vindo\"\r\n"
              "M.Padrao=0\r\n"
              "MGreet1=\r\n"
              "MGreet3=\r\n"
              "MGreet4=\r\n"
              "\r\n"
              "[SERVER]\r\n"
              "porta=251\r\n"
              "\r\n"
              "[BANCO TXT]\r\n"
              "Habilitado=0\r\n"
              "BDPath=/srv/loja/produtos.txt\r\n");

    // The reset before the reload makes the values come from the file, not from memory.
    Settings = SettingsState{};
    ASSERT_TRUE(LoadSettingsFrom(dir.folder()));
    EXPECT_EQ(Settings.CLinha4, "promo2");
    EXPECT_EQ(Settings.BDPath, "/srv/loja/produtos.txt");
}

TEST_F(SettingsTest, LoginIsStoredScrambledAndLoadsPlain)
{
    Settings.AppFolder = dir.folder();
    Settings.Usuario = "gerente";
    Settings.Senha = "s3nh@ forte";
    ASSERT_TRUE(SaveSettings());
    const std::string file = ReadBytes(iniPath());
    EXPECT_EQ(file.find("gerente"), std::string::npos);
    EXPECT_EQ(file.find("s3nh@"), std::string::npos);
    // The file holds only the scrambled form, each field with its own key, and a load turns it
    // back into the plain text.
    EXPECT_NE(file.find("Usuario=" + ScrambleText(UserNameKey(), "gerente") + "\r\n"), std::string::npos);
    EXPECT_NE(file.find("Senha=" + ScrambleText(PasswordKey(), "s3nh@ forte") + "\r\n"), std::string::npos);

    Settings = SettingsState{};
    ASSERT_TRUE(LoadSettingsFrom(dir.folder()));
    EXPECT_EQ(Settings.Usuario, "gerente");
    EXPECT_EQ(Settings.Senha, "s3nh@ forte");
}

TEST_F(SettingsTest, SaveIntoMissingFolderFails)
{
    Settings.AppFolder = dir.file("no/such/folder/");
    // A folder that does not exist makes both writers return false rather than throw.
    EXPECT_FALSE(SaveSettings());
    EXPECT_FALSE(WriteDefaultSettings());
}

// A write that fails halfway (here: the file size limit, as a full disk
// would) must leave the old file exactly as it was and no temporary file.
TEST_F(SettingsTest, FailedSaveKeepsTheOldFileWhole)
{
    const std::string old = "[SERVER]\r\nPorta=1\r\n";
    WriteBytes(iniPath(), old);
    ASSERT_TRUE(LoadSettingsFrom(dir.folder()));
    // A 300-byte greeting pushes the file past the 200-byte limit set below, and the default file
    // is longer than 200 bytes too, so both writes must fail.
    Settings.MGreet1 = std::string(300, 'x');

    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Past the file size limit the kernel sends SIGXFSZ, whose default action ends the process;
    // with the signal ignored, the write fails with EFBIG instead.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    small.rlim_cur = 200;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool saveResult = SaveSettings();
    const bool defaultResult = WriteDefaultSettings();
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(saveResult);
    EXPECT_FALSE(defaultResult);
    EXPECT_EQ(LastSettingsWriteError(), EFBIG) << "the reason, for the message to the user";
    EXPECT_EQ(ReadBytes(iniPath()), old);
    int entries = 0;
    // The folder must hold only the old ini file, with nothing written on the way left over.
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
        (void)e;
        ++entries;
    }
    EXPECT_EQ(entries, 1) << "no temporary file is left behind";
}

// The technician's key of its own section: read with its default, never
// written, kept by a save.
TEST_F(SettingsTest, ConnectionsPerAddressIsReadFromItsOwnSection)
{
    struct Case {
        const char* value;  // nullptr: the key is absent
        int32_t loaded;
    };
    // Absent, empty, non-numeric or negative values give the default 8, while 0 is taken as
    // written. The "abc" row after "0" expecting 8 relies on each load resetting the field.
    for (const Case& c : {Case{nullptr, 8}, Case{"3", 3}, Case{"0", 0}, Case{"abc", 8}, Case{"-2", 8}, Case{"", 8}}) {
        WriteBytes(iniPath(), std::string("[SERVER]\r\nPorta=250\r\n") +
                                  (c.value ? std::string("\r\n[REDE]\r\nConexoes por endereco=") + c.value + "\r\n" : ""));
        ASSERT_TRUE(LoadSettingsFrom(dir.folder()));
        EXPECT_EQ(Settings.ConexoesPorEndereco, c.loaded) << (c.value ? c.value : "absent");
    }
    ASSERT_TRUE(SaveSettings());
    // The last pass left the key empty, and the save keeps that line as it was rather than writing
    // the loaded 8.
    EXPECT_NE(ReadBytes(iniPath()).find("[REDE]\r\nConexoes por endereco=\r\n"), std::string::npos) << "kept as it was";
    Settings.AppFolder = dir.folder();
    // With the file removed, every byte read next comes from WriteDefaultSettings.
    std::filesystem::remove(iniPath());
    ASSERT_TRUE(WriteDefaultSettings());
    EXPECT_EQ(ReadBytes(iniPath()).find("REDE"), std::string::npos) << "the default file keeps its shape";
}

// The keys of later features: their defaults when absent or not valid; a
// save writes them only once they differ from the defaults (or were in the
// file), so that a file of defaults keeps its shape.
TEST_F(SettingsTest, FeatureKeysInSectionsOfTheirOwn)
{
    struct Case {
        const char* lines;
        int32_t greetBack, codeStart;
        bool scale, weight;
    };
    // Defaults are 15 and 2, and 0 and 3 are taken as written. Text, trailing letters, -5 and 14
    // fall back to the defaults, and in the last two rows the absent scale keys read false again
    // after the second row set them.
    const Case cases[] = {
        {"", 15, 2, false, false},
        {"[OPERACAO]\r\nVoltar a saudacao (s)=0\r\n[BALANCA]\r\nHabilitada=1\r\nCodigo inicio=3\r\nValor e peso=1\r\n", 0, 3,
         true, true},
        {"[OPERACAO]\r\nVoltar a saudacao (s)=abc\r\n[BALANCA]\r\nCodigo inicio=13x\r\n", 15, 2, false, false},
        {"[OPERACAO]\r\nVoltar a saudacao (s)=-5\r\n[BALANCA]\r\nCodigo inicio=14\r\n", 15, 2, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        WriteBytes(iniPath(), std::string("[SERVER]\r\nPorta=250\r\n") + c.lines);
        ASSERT_TRUE(LoadSettingsFrom(dir.folder()));
        EXPECT_EQ(Settings.VoltarSaudacao, c.greetBack);
        EXPECT_EQ(Settings.BalancaCodigoInicio, c.codeStart);
        EXPECT_EQ(Settings.BalancaHabilitada, c.scale);
        EXPECT_EQ(Settings.BalancaPeso, c.weight);
    }

    WriteBytes(iniPath(), "[SERVER]\r\nPorta=250\r\n");
    ASSERT_TRUE(LoadSettingsFrom(dir.folder()));
    // With a state at its defaults and a file without these sections, the save must not add either
    // one.
    ASSERT_TRUE(SaveSettings());
    EXPECT_EQ(ReadBytes(iniPath()).find("OPERACAO"), std::string::npos) << "defaults are not written";
    EXPECT_EQ(ReadBytes(iniPath()).find("BALANCA"), std::string::npos);
    Settings.BalancaHabilitada = true;
    Settings.BalancaPrefixo = "21";
    ASSERT_TRUE(SaveSettings());
    const std::string saved = ReadBytes(iniPath());
    // Once values differ from the defaults, only those are written, in their own section.
    EXPECT_NE(saved.find("[BALANCA]\r\nHabilitada=1\r\nPrefixo=21\r\n"), std::string::npos) << saved;
    EXPECT_EQ(saved.find("Codigo inicio"), std::string::npos) << "still at its default";
    Settings = SettingsState{};
    ASSERT_TRUE(LoadSettingsFrom(dir.folder()));
    EXPECT_TRUE(Settings.BalancaHabilitada);
    EXPECT_EQ(Settings.BalancaPrefixo, "21");
}

// In a data folder shared with the staff's group (--pasta), the files the
// program writes are the group's too, and a creation mask that leaves
// others out is kept.
TEST_F(SettingsTest, SharedDataFolderGivesItsFilesToTheGroup)
{
    // Mask 007 removes nothing from 0660, so the check sees the mode the program asked for.
    const mode_t oldMask = ::umask(007);
    SettingsFileMode = 0660;
    Settings.AppFolder = dir.folder();
    const bool saved = SaveSettings();
    bool layout = false;
    {
        // WriteSgdFile writes into the current directory, so the guard moves there and moves back
        // at the end of the block.
        testsupport::CurrentDirGuard cwd(dir.path());
        layout = WriteSgdFile("ro_roz.ini", "", "13", "0", "", "");
    }
    // Mode and mask go back before the checks, so a failure cannot leave them changed for later
    // tests.
    SettingsFileMode = 0600;
    ::umask(oldMask);
    ASSERT_TRUE(saved);
    ASSERT_TRUE(layout);
    struct stat st {};
    ASSERT_EQ(::stat(iniPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0660u);
    ASSERT_EQ(::stat(dir.file("ro_roz.ini").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0660u);
}

// A pasted greeting with a line break must not set another key.
TEST_F(SettingsTest, LineBreaksInAValueAreWrittenAsBlanks)
{
    Settings.AppFolder = dir.folder();
    // Each CR or LF becomes one blank, so CRLF gives two. The text after it stays in MGreet1
    // instead of setting MGreet3, and [SERVER] inside Tabela opens no section.
    Settings.MGreet1 = "Oferta\r\nMGreet3=x";
    Settings.MGreet2 = "a\rb\nc";
    Settings.Tabela = "produtos\n[SERVER]";
    ASSERT_TRUE(SaveSettings());
    const std::string bytes = ReadBytes(iniPath());
    EXPECT_NE(bytes.find("MGreet1=Oferta  MGreet3=x\r\n"), std::string::npos) << bytes;
    ASSERT_TRUE(LoadSettingsFrom(dir.folder()));
    EXPECT_EQ(Settings.MGreet1, "Oferta  MGreet3=x");
    EXPECT_EQ(Settings.MGreet2, "a b c");
    EXPECT_EQ(Settings.MGreet3, "");
    EXPECT_EQ(Settings.Tabela, "produtos [SERVER]");
    EXPECT_EQ(Settings.Porta, "") << "no second [SERVER] section took over";
}

TEST(Scramble, RoundTripAndMalformedInput)
{
    const std::string key = "Kx7#pQ2vLm";
    const std::string scrambled = ScrambleText(key, "abc");
    // Two lower-case hex digits per input byte, so 3 bytes give 6 characters; the upper-case copy
    // shows that unscrambling takes either case.
    ASSERT_EQ(scrambled.size(), 6u);
    EXPECT_EQ(scrambled.find_first_not_of("0123456789abcdef"), std::string::npos);
    std::string upper = scrambled;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(UnscrambleText(key, upper), "abc");

    // 'a' ^ 'K' = 0x2a, 'b' ^ 'x' = 0x1a.
    EXPECT_EQ(ScrambleText(key, "ab"), "2a1a");
    EXPECT_EQ(UnscrambleText(key, "2a1a7"), "ab") << "an unpaired last character is ignored";
    // The pair zz, which is not hex, is expected to read as 32 before the XOR.
    EXPECT_EQ(UnscrambleText(key, "zz"), std::string(1, static_cast<char>(32 ^ 'K')));
    EXPECT_EQ(ScrambleText(key, ""), "");
    EXPECT_EQ(UnscrambleText(key, ""), "");

    // Longer than the key, with bytes that XOR to zero and high bytes.
    const std::string text = std::string("Kx7#pQ2vLm") + "\xC3\xA7\xFF\x01 senha longa";
    // The round trip must hold once the key is reused past its 10 bytes, and for bytes above 0x7F.
    EXPECT_EQ(UnscrambleText(key, ScrambleText(key, text)), text);
    EXPECT_NE(UserNameKey(), PasswordKey());
    EXPECT_EQ(UserNameKey().size(), 10u);
    EXPECT_EQ(PasswordKey().size(), 10u);
}

struct SgdCase {
    std::optional<std::string> content;  // nullopt: no file
    bool expected;
};

class CheckSgd : public ::testing::TestWithParam<SgdCase> {};

TEST_P(CheckSgd, NeedsAtLeastThreeLines)
{
    TempDir dir;
    testsupport::CurrentDirGuard cwd(dir.path());
    if (GetParam().content)
        WriteBytes(dir.file("ro_roz.ini"), *GetParam().content);
    // CheckSgdFile looks in the current directory. It needs three lines, counting a last line with
    // no line end and empty lines, and a missing file gives false.
    EXPECT_EQ(CheckSgdFile(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Files, CheckSgd,
                         ::testing::Values(SgdCase{std::nullopt, false}, SgdCase{"", false},
                                           SgdCase{"13' '\r\n'\r\n", false}, SgdCase{"a\r\nb\r\nc\r\n", true},
                                           SgdCase{"a\r\nb\r\nc", true}, SgdCase{"a\nb\nc\n", true},
                                           SgdCase{"\r\n\r\n\r\n", true}, SgdCase{"a\r\nb\r\n\r\nd\r\n", true}));

TEST(WriteSgd, FixedAndDelimitedLayoutsByteForByte)
{
    TempDir dir;
    testsupport::CurrentDirGuard cwd(dir.path());
    Settings = SettingsState{};
    Settings.BDPath = "/srv/loja/produtos.txt";

    // The arguments after the name are alignment, barcode width, pad, description width and price
    // width. The fourth line is Settings.BDPath, and CheckSgdFile accepts the result.
    ASSERT_TRUE(WriteSgdFile("ro_roz.ini", "-", "13", "0", "30", "10"));
    EXPECT_EQ(ReadBytes(dir.file("ro_roz.ini")), "-13'0'\r\n30'\r\n10'\r\n/srv/loja/produtos.txt\r\n");
    EXPECT_TRUE(CheckSgdFile());

    // Empty widths leave only the quote marks on their lines.
    ASSERT_TRUE(WriteSgdFile("ro_roz.ini", "", "", " ", "", ""));
    EXPECT_EQ(ReadBytes(dir.file("ro_roz.ini")), "' '\r\n'\r\n'\r\n/srv/loja/produtos.txt\r\n");
}

TEST(WriteSgd, UnwritableFileIsRaisedWithTheSystemMessage)
{
    TempDir dir;
    testsupport::CurrentDirGuard cwd(dir.path());
    // A directory with the file's name makes the write fail with EISDIR, raised as an exception
    // whose message names the file.
    std::filesystem::create_directory(dir.file("ro_roz.ini"));
    try {
        WriteSgdFile("ro_roz.ini", "", "13", " ", "", "");
        FAIL() << "expected SettingsFileError";
    } catch (const SettingsFileError& e) {
        EXPECT_EQ(e.error(), EISDIR);
        EXPECT_NE(std::string(e.what()).find("ro_roz.ini"), std::string::npos);
    }
}

TEST(AppFolder, IsTheRunningExecutablesFolder)
{
    Settings = SettingsState{};
    // Without a folder argument the load uses the running executable's folder, with a trailing
    // slash, where this test program settings_test lives.
    LoadSettings();
    ASSERT_FALSE(Settings.AppFolder.empty());
    EXPECT_EQ(Settings.AppFolder.back(), '/');
    EXPECT_TRUE(std::filesystem::exists(Settings.AppFolder + "settings_test"));
}

}  // namespace
