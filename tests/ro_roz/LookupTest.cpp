// The product lookup library through its C interface, on real files in a
// temporary folder that is also the current directory (where the library
// reads "ro_roz.ini").
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>
#include <unistd.h>

#include "ProductFile.h"
#include "Ro_roz.h"
#include "TempDir.h"

using testsupport::TempDir;
using testsupport::WriteBytes;

namespace {

// The five fields copied out of the C interface; the defaulted == lets EXPECT_EQ compare whole
// answers, and operator<< prints them when a comparison fails.
struct Answer {
    std::string barcode, description, price, line3, line4;
    bool operator==(const Answer&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Answer& a)
{
    return os << "{" << a.barcode << "|" << a.description << "|" << a.price << "|" << a.line3 << "|" << a.line4
              << "}";
}

class LookupTest : public ::testing::Test {
protected:
    // dir is declared before cwd, so it exists when cwd is built from dir.path(); members are
    // destroyed in reverse order, so cwd restores the old directory before the folder is removed.
    LookupTest() : cwd(dir.path()) {}

    std::string products() const { return dir.file("produtos.txt"); }
    // Writes the product file every test looks up through products().
    void WriteProducts(const std::string& bytes) const { WriteBytes(products(), bytes); }
    // Writes the layout under the name the library reads from the current directory.
    void WriteLayout(const std::string& bytes) const { WriteBytes(dir.file("ro_roz.ini"), bytes); }

    std::optional<Answer> Find(const std::string& barcode) const { return Find(barcode, products()); }
    // Goes through the C interface: LookupFind first, then each getter into its own 256-byte
    // buffer. Each getter must return the buffer it was given. OverlongFieldsFitTheBuffer shows
    // that fields are cut to fit these buffers.
    static std::optional<Answer> Find(const std::string& barcode, const std::string& path)
    {
        // When LookupFind fails, the answer is nullopt and no getter is called.
        if (!LookupFind(barcode.c_str(), path.c_str()))
            return std::nullopt;
        char b[256], d[256], p[256], l3[256], l4[256];
        EXPECT_EQ(LookupGetBarcode(b), b);
        EXPECT_EQ(LookupGetDescription(d), d);
        EXPECT_EQ(LookupGetPrice(p), p);
        EXPECT_EQ(LookupGetLine3(l3), l3);
        EXPECT_EQ(LookupGetLine4(l4), l4);
        return Answer{b, d, p, l3, l4};
    }

    // A change is read again beside the index in use: the answer follows
    // once the new index is in place. Looks up until pred holds (5 s at most).
    template <typename Pred>
    std::optional<Answer> FindSoon(const std::string& barcode, Pred pred) const
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        std::optional<Answer> a = Find(barcode);
        // pred is checked on the immediate answer first, so FindSoon returns at once when no
        // reload is pending.
        while (!pred(a) && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            a = Find(barcode);
        }
        return a;
    }
    // Described and Priced build predicates that need a found answer with that field; Missing
    // waits for not found.
    static auto Described(const std::string& description)
    {
        return [description](const std::optional<Answer>& a) { return a && a->description == description; };
    }
    static auto Priced(const std::string& price)
    {
        return [price](const std::optional<Answer>& a) { return a && a->price == price; };
    }
    static bool Missing(const std::optional<Answer>& a) { return !a; }

    TempDir dir;
    testsupport::CurrentDirGuard cwd;
};

TEST_F(LookupTest, DelimitedRecordsWithOptionalLinesAndLineEnds)
{
    WriteProducts(
        "7891000100103;Leite Integral 1L   ;R$ 4,99  \r\n"
        "  7891000053508 ;Cafe Torrado 500g;R$ 15,90;Oferta;Leve 2\n"
        "\n"
        "123;curta\r\n"
        " ;sem codigo;R$ 1,00\n"
        "7896004000015;Arroz 5kg;R$ 24,90;;So linha 4\n"
        "7891910000197;Acucar 1kg;R$ 5,49");  // no line end at the very end

    // Trailing blanks are dropped from the description and the price.
    EXPECT_EQ(Find("7891000100103"), (Answer{"7891000100103", "Leite Integral 1L", "R$ 4,99", "", ""}));
    // Blanks around the code in the file are removed before it is stored.
    EXPECT_EQ(Find("7891000053508"), (Answer{"7891000053508", "Cafe Torrado 500g", "R$ 15,90", "Oferta", "Leve 2"}));
    EXPECT_EQ(Find(" 7891000053508\t"), Find("7891000053508")) << "the scanned code is trimmed";
    EXPECT_EQ(Find("7896004000015"), (Answer{"7896004000015", "Arroz 5kg", "R$ 24,90", "", "So linha 4"}));
    EXPECT_EQ(Find("7891910000197"), (Answer{"7891910000197", "Acucar 1kg", "R$ 5,49", "", ""}));
    EXPECT_EQ(Find("123"), std::nullopt) << "too short a line is skipped";
    EXPECT_EQ(Find(""), std::nullopt);
    EXPECT_EQ(Find("0000000000000"), std::nullopt);
    EXPECT_EQ(Find("7891000100103", ""), std::nullopt) << "empty path";
}

TEST_F(LookupTest, FixedWidthRecords)
{
    WriteLayout("13' '\r\n20'\r\n10'\r\n" + products() + "\r\n");
    const std::string line3(19, '3');
    // The second record's code is right-aligned with blanks in its 13 columns; it is found by the
    // plain "1234567890".
    WriteProducts(
        "7891000100103Leite Integral 1L   R$ 4,99   \r\n"
        "   1234567890Feijao Preto 1kg    R$ 8,79   Promocao           Ate domingo        \n"
        "7891000053508Descricao sem preco \n"  // does not reach its price
        "7896004000015Arroz 5kg           R$ 24,90  " + line3 + "\n");

    EXPECT_EQ(Find("7891000100103"), (Answer{"7891000100103", "Leite Integral 1L", "R$ 4,99", "", ""}));
    EXPECT_EQ(Find("1234567890"), (Answer{"1234567890", "Feijao Preto 1kg", "R$ 8,79", "Promocao", "Ate domingo"}));
    // The third record ends inside its price column, so the whole record is skipped.
    EXPECT_EQ(Find("7891000053508"), std::nullopt);
    EXPECT_EQ(Find("7896004000015")->line3, line3);
}

// One row: the first layout line, the code as written in the file, the code scanned, and whether
// it must be found.
struct PadCase {
    const char* layoutLine1;
    const char* fileBarcode;
    const char* scanned;
    bool found;
};

class Padding : public LookupTest, public ::testing::WithParamInterface<PadCase> {};

TEST_P(Padding, BothSidesArePaddedToTheWidthBeforeComparing)
{
    const PadCase& c = GetParam();
    // The first layout line varies with the row; the product path follows on the fourth line.
    WriteLayout(std::string(c.layoutLine1) + "\r\n'\r\n'\r\n" + products() + "\r\n");
    WriteProducts(std::string(c.fileBarcode) + ";Produto;R$ 1,00\r\n");
    const std::optional<Answer> a = Find(c.scanned);
    EXPECT_EQ(a.has_value(), c.found) << c.layoutLine1 << " file " << c.fileBarcode << " scan " << c.scanned;
    if (a) {
        // The answer's code is the file's code with leading blanks removed: "  ABC" answers "ABC",
        // while "0012345678905" answers as written.
        EXPECT_EQ(a->barcode, std::string(c.fileBarcode).substr(std::string(c.fileBarcode).find_first_not_of(' ')));
    }
}

// With 13'0', the file's "12345678905" and the scanned "0012345678905" both pad to "0012345678905"
// and match, while "012345678906" pads to "0012345678906" and does not. With -6'x', "ABC" pads on
// the right to "ABCxxx", which equals that scan; the scan "xxxABC" stays as it is and differs.
// With 4'0', "123456" is longer than the width and is kept as it is, so "0123456" differs.
INSTANTIATE_TEST_SUITE_P(
    Cases, Padding,
    ::testing::Values(PadCase{"13'0'", "0012345678905", "012345678905", true},   // UPC-A scan, EAN-13 file
                      PadCase{"13'0'", "12345678905", "0012345678905", true},    // short file code
                      PadCase{"13'0'", "12345678905", "012345678906", false},
                      PadCase{"-6'x'", "ABC", "ABCxxx", true},                   // left-aligned: pad on the right
                      PadCase{"-6'x'", "ABCxxx", "ABC", true},
                      PadCase{"-6'x'", "ABC", "xxxABC", false},
                      PadCase{"6'x'", "ABC", "xxxABC", true},                    // right-aligned: pad on the left
                      PadCase{"6' '", "  ABC", "ABC", true},                     // blank pad: trimming suffices
                      PadCase{"6''", "ABC", "ABC", true},                        // no pad character: a blank
                      PadCase{"4'0'", "123456", "123456", true},                 // longer than the width
                      PadCase{"4'0'", "123456", "0123456", false},
                      PadCase{"999999'0'", "123", "00123", true},                // beyond 255: 255
                      PadCase{"' '", "ABC", "ABC", true},                        // no width: equal texts
                      PadCase{"' '", "ABC", "abc", false}));

struct GtinCase {
    const char* fileBarcode;
    const char* scanned;
    bool found;
};

class Gtin : public LookupTest, public ::testing::WithParamInterface<GtinCase> {};

// No layout is written, so the file is read as delimited with no width, and any match between
// differently written codes must come from the GTIN rule.
TEST_P(Gtin, NumericCodesMatchAsFourteenDigitGtins)
{
    WriteProducts(std::string("ABC-1;Outro;R$ 2,00\n") + GetParam().fileBarcode + ";Produto;R$ 1,00\n");
    EXPECT_EQ(Find(GetParam().scanned).has_value(), GetParam().found)
        << "file " << GetParam().fileBarcode << " scan " << GetParam().scanned;
}

// The matching pairs are 12, 13 and 14 digits, and 8 with 14, which differ only in leading zeros.
// A 10- or 11-digit side does not match even when its value is the same. A different last digit or
// a leading letter does not match either.
INSTANTIATE_TEST_SUITE_P(Cases, Gtin,
                         ::testing::Values(GtinCase{"0012345678905", "012345678905", true},   // UPC-A -> EAN-13
                                           GtinCase{"012345678905", "0012345678905", true},   // EAN-13 -> UPC-A
                                           GtinCase{"07891000100103", "7891000100103", true}, // EAN-13 -> GTIN-14
                                           GtinCase{"00000096385074", "96385074", true},      // EAN-8 -> GTIN-14
                                           GtinCase{"96385074", "00000096385074", true},
                                           GtinCase{"12345678", "0012345678", false},         // 10 digits: no GTIN
                                           GtinCase{"0012345678905", "12345678905", false},   // 11 digits: no GTIN
                                           GtinCase{"0012345678905", "0012345678904", false},
                                           GtinCase{"0012345678905", "A012345678905", false}));

TEST_F(LookupTest, GtinFormsAreFoundWhateverThePadding)
{
    // Layouts whose padding changes a numeric code's value or makes it
    // longer than a GTIN keep GTIN matching on the codes as written.
    WriteProducts("0012345678905;UPC;R$ 1,00\n");
    const struct {
        const char* line1;
        bool elevenDigitsPadToIt;  // left zero padding makes 11 digits match too
    } layouts[] = {{"-13'0'", false}, {"13'x'", false}, {"16'0'", true}, {"13'0'", true}, {"' '", false}};
    int n = 0;
    for (const auto& l : layouts) {
        WriteLayout(std::string(l.line1) + "\r\n'\r\n'\r\n" + products() + "\r\n");
        // A file of its own for each layout: loaded before the first answer.
        const std::string file = dir.file("p" + std::to_string(n++) + ".txt");
        std::filesystem::copy_file(products(), file);
        // The 12- and 14-digit forms are found under every layout.
        EXPECT_TRUE(Find("012345678905", file)) << l.line1;
        EXPECT_TRUE(Find("00012345678905", file)) << l.line1;
        // "12345678905" is found only with 13'0' and 16'0', where left zero padding turns both it
        // and the file's code into the same string, for example "0000012345678905" under 16'0'.
        EXPECT_EQ(Find("12345678905", file).has_value(), l.elevenDigitsPadToIt) << l.line1;
    }
}

TEST_F(LookupTest, FileWithManyMoreLinesThanItsStartSuggests)
{
    // Long lines first, then many short ones: the index outgrows the size it
    // guessed from the start of the file while it reads the rest.
    std::string bytes;
    // 1200 lines of over 1000 bytes each, about 1.2 MB, come before 150000 lines of about 20 to 24
    // bytes.
    for (int i = 0; i < 1200; ++i)
        bytes += "L" + std::to_string(i) + ";" + std::string(1000, 'd') + ";R$ 1,00\n";
    for (int i = 0; i < 150000; ++i)
        bytes += std::to_string(7890000000000LL + i) + ";P" + std::to_string(i) + ";x\n";
    WriteProducts(bytes);
    EXPECT_EQ(Find("L7")->price, "R$ 1,00");
    // The first, the second, a middle and the last of the short lines.
    for (int i : {0, 1, 77777, 149999})
        EXPECT_EQ(Find(std::to_string(7890000000000LL + i))->description, "P" + std::to_string(i)) << i;
    // The 14-digit form of 7890000000005 is still found through its GTIN key after the table grew.
    EXPECT_EQ(Find("07890000000005")->description, "P5") << "GTIN form after growth";
}

TEST_F(LookupTest, ExactMatchBeatsGtinAndTheFirstDuplicateWins)
{
    WriteProducts(
        "0012345678905;GTIN;R$ 1,00\n"
        "12345678905;Exato;R$ 2,00\n"
        "12345678905;Duplicado;R$ 3,00\n");
    // The exact line wins over the earlier GTIN-equal one, and the later duplicate "Duplicado" is
    // never returned.
    EXPECT_EQ(Find("12345678905")->description, "Exato");
    EXPECT_EQ(Find("012345678905")->description, "GTIN") << "no exact line: the first GTIN-equal one";
}

TEST_F(LookupTest, OverlongFieldsFitTheBuffer)
{
    // 1000-byte fields, far longer than the 256-byte buffers.
    const std::string longText(1000, 'D');
    std::string longCode;
    for (int i = 0; i < 200; ++i)
        longCode += "\xC3\xA7";  // 400 bytes of "ç"
    WriteProducts("1;" + longText + ";" + longText + ";" + longText + ";" + longText + "\n" + longCode + ";x;y\n");
    const Answer a = *Find("1");
    // Every text field comes back cut to 255 bytes.
    EXPECT_EQ(a.description, std::string(255, 'D'));
    EXPECT_EQ(a.price.size(), 255u);
    EXPECT_EQ(a.line3.size(), 255u);
    EXPECT_EQ(a.line4.size(), 255u);
    const Answer b = *Find(longCode);
    // 254 bytes are 127 whole two-byte characters; a 255th byte would split the 128th.
    EXPECT_EQ(b.barcode.size(), 254u) << "cut before a character that does not fit whole";
    EXPECT_EQ(b.barcode, longCode.substr(0, 254));
}

TEST_F(LookupTest, Utf8AndWindows1252AreFoldedToPlainLetters)
{
    // The expected answers below show accented letters folded to plain ones, and characters with
    // no plain letter turned into "?".
    WriteProducts(
        "1;P\xC3\xA3o de A\xC3\xA7\xC3\xBA" "car;R$ 3,50 \xE2\x82\xAC;Ma\xC3\xA7\xC3\xA3 Fuji;Cora\xC3\xA7\xC3\xA3o\n"
        "2;Caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC;x;a\xCC\x81gua;1\xC2\xBA lugar\n"
        "\xC3\xA9" "3;C\xC3\xB3" "digo acentuado;x\n");
    EXPECT_EQ(Find("1"), (Answer{"1", "Pao de Acucar", "R$ 3,50 ?", "Maca Fuji", "Coracao"}));
    EXPECT_EQ(Find("2"), (Answer{"2", "Cafe ??", "x", "agua", "1o lugar"}));
    // The code keeps its UTF-8 bytes unfolded.
    EXPECT_EQ(Find("\xC3\xA9" "3")->barcode, "\xC3\xA9" "3") << "the barcode stays as the file has it";

    WriteProducts(
        "1;P\xE3o de A\xE7\xFA" "car;R$ 3,50 \x80;\xC7\xC3O;\x8A\x9C\n"
        "\xE9" "3;x;y\n");
    EXPECT_EQ(FindSoon("1", [](const std::optional<Answer>& a) { return a && a->line3 == "CAO"; }),
              (Answer{"1", "Pao de Acucar", "R$ 3,50 ?", "CAO", "Soe"}));
    // Matching compares the bytes as scanned; the answer comes back as UTF-8.
    ASSERT_TRUE(Find("\xE9" "3"));
    // The single scanned byte matches the single byte stored, yet the code comes back converted to
    // its two-byte UTF-8 form.
    EXPECT_EQ(Find("\xE9" "3")->barcode, "\xC3\xA9" "3");
}

TEST_F(LookupTest, ByteOrderMarkIsNotPartOfTheFirstBarcode)
{
    // The three bytes before "789" form the UTF-8 byte order mark, which must not end up inside
    // the first code.
    WriteProducts("\xEF\xBB\xBF" "789;Primeiro;R$ 1,00\n");
    EXPECT_EQ(Find("789")->description, "Primeiro");
}

TEST_F(LookupTest, FileReplacedByRenameIsSeenAtTheNextLookup)
{
    WriteProducts("789;Antigo;R$ 1,00\n");
    ASSERT_EQ(Find("789")->description, "Antigo");
    WriteBytes(dir.file("novo.tmp"), "789;Novo;R$ 2,00\n");
    std::filesystem::rename(dir.file("novo.tmp"), products());
    // FindSoon lets the reload started by the renamed file complete before the answer is checked.
    EXPECT_EQ(FindSoon("789", Described("Novo"))->description, "Novo");
}

TEST_F(LookupTest, FileRewrittenInPlaceWithTheSameSizeIsSeen)
{
    WriteProducts("789;Antigo;R$ 1,00\n");
    ASSERT_EQ(Find("789")->price, "R$ 1,00");
    WriteProducts("789;Antigo;R$ 9,00\n");  // same inode, same size, same tick
    EXPECT_EQ(FindSoon("789", Priced("R$ 9,00"))->price, "R$ 9,00");
    // And once the file has settled, a later rewrite still shows.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    // The earlier rewrite must still be the answer after the pause.
    ASSERT_EQ(FindSoon("789", Priced("R$ 9,00"))->price, "R$ 9,00");
    ASSERT_EQ(Find("789")->price, "R$ 9,00");
    // The same size again, after the stamps have settled.
    WriteProducts("789;Antigo;R$ 7,00\n");
    EXPECT_EQ(FindSoon("789", Priced("R$ 7,00"))->price, "R$ 7,00");
}

TEST_F(LookupTest, MissingOrUnreadableFileIsNotFoundUntilItAppears)
{
    EXPECT_EQ(Find("789"), std::nullopt);
    // A folder under a product-file name cannot be read as one, and the answer is not found.
    std::filesystem::create_directory(dir.file("pasta.txt"));
    EXPECT_EQ(Find("789", dir.file("pasta.txt")), std::nullopt);
    WriteProducts("789;Chegou;R$ 1,00\n");
    // A file that appears after a failed lookup is found on the next plain lookup, with no
    // waiting.
    EXPECT_EQ(Find("789")->description, "Chegou");
    std::filesystem::remove(products());
    EXPECT_EQ(Find("789"), std::nullopt);
}

TEST_F(LookupTest, LayoutFileChangesAreSeenAndItsAbsenceMeansDelimited)
{
    WriteProducts("0000000000789;Produto;R$ 1,00\n");
    // Without a layout there is no padding, so "789" differs from the stored "0000000000789".
    EXPECT_EQ(Find("789"), std::nullopt) << "no ro_roz.ini: delimited, no width";
    // With 13'0', "789" pads to "0000000000789", which equals the stored code.
    WriteLayout("13'0'\r\n'\r\n'\r\n" + products() + "\r\n");
    EXPECT_EQ(FindSoon("789", Described("Produto"))->description, "Produto");
    std::filesystem::remove(dir.file("ro_roz.ini"));
    // Once the layout is removed, lookups go back to delimited matching and "789" stops matching.
    EXPECT_EQ(FindSoon("789", Missing), std::nullopt);
}

TEST_F(LookupTest, RelativePathFollowsTheCurrentDirectory)
{
    TempDir other;
    WriteProducts("789;Daqui;R$ 1,00\n");
    WriteBytes(other.file("produtos.txt"), "789;Dali;R$ 1,00\n");
    // A relative product path is resolved against the current directory of each lookup.
    EXPECT_EQ(Find("789", "produtos.txt")->description, "Daqui");
    testsupport::CurrentDirGuard there(other.path());
    // The guard moves the current directory to the other folder, which has its own file under the
    // same name.
    EXPECT_EQ(Find("789", "produtos.txt")->description, "Dali");
}

TEST_F(LookupTest, FolderReplacedAboveTheFileIsSeen)
{
    std::filesystem::create_directory(dir.file("loja"));
    WriteBytes(dir.file("loja/produtos.txt"), "789;Antiga;R$ 1,00\n");
    EXPECT_EQ(Find("789", dir.file("loja/produtos.txt"))->description, "Antiga");
    std::filesystem::rename(dir.file("loja"), dir.file("velha"));
    std::filesystem::create_directory(dir.file("loja"));
    WriteBytes(dir.file("loja/produtos.txt"), "789;Nova;R$ 1,00\n");
    // Like FindSoon with an explicit path: keep looking up until the new folder's file answers,
    // for 5 s at most.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    std::optional<Answer> a = Find("789", dir.file("loja/produtos.txt"));
    while ((!a || a->description != "Nova") && std::chrono::steady_clock::now() < end)
        a = Find("789", dir.file("loja/produtos.txt"));
    ASSERT_TRUE(a);
    EXPECT_EQ(a->description, "Nova");
}

TEST_F(LookupTest, LayoutFollowsTheCurrentDirectory)
{
    TempDir other;
    WriteProducts("0000000000789;Produto;R$ 1,00\n");
    // The layout's fourth line is empty here, and the layout still applies to the product path
    // given to the lookup.
    WriteLayout("13'0'\r\n'\r\n'\r\n\r\n");
    EXPECT_EQ(Find("789")->description, "Produto");
    testsupport::CurrentDirGuard there(other.path());
    // The layout is looked for in the new current directory, so "789" is back to unpadded
    // matching.
    EXPECT_EQ(Find("789"), std::nullopt) << "no ro_roz.ini there";
}

// Through a symbolic link the files' stamps see the same changes.
TEST_F(LookupTest, ChangesBehindASymbolicLinkAreSeen)
{
    std::filesystem::create_directory(dir.file("real"));
    WriteBytes(dir.file("real/produtos.txt"), "789;Antigo;R$ 1,00\n");
    // products() is now a symbolic link to the real file in another folder.
    std::filesystem::create_symlink(dir.file("real/produtos.txt"), products());
    ASSERT_EQ(Find("789")->price, "R$ 1,00");
    // Written at the link's target, with the same size, which the lookup must still notice through
    // the link.
    WriteBytes(dir.file("real/produtos.txt"), "789;Antigo;R$ 9,00\n");  // same size, same tick
    EXPECT_EQ(FindSoon("789", Priced("R$ 9,00"))->price, "R$ 9,00");
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    ASSERT_EQ(FindSoon("789", Priced("R$ 9,00"))->price, "R$ 9,00");
    ASSERT_EQ(Find("789")->price, "R$ 9,00");
    WriteBytes(dir.file("real/novo.tmp"), "789;Novo;R$ 2,00\n");
    std::filesystem::rename(dir.file("real/novo.tmp"), dir.file("real/produtos.txt"));
    EXPECT_EQ(FindSoon("789", Described("Novo"))->description, "Novo");
    // With -5'x', "789" pads on the right to "789xx", so that scan must find the renamed file's
    // line.
    WriteLayout("-5'x'\r\n'\r\n'\r\n\r\n");
    EXPECT_EQ(FindSoon("789xx", Described("Novo"))->description, "Novo");
}

// While a changed file is read again (here slowly), lookups answer at once
// from the index in use; the new one takes its place when complete. A
// reload that fails midway keeps the old index.
TEST_F(LookupTest, LookupsDuringAReloadAnswerFromTheOldIndexWithoutWaiting)
{
    std::string bytes;
    // 300000 lines of about 25 to 30 bytes each.
    for (int i = 0; i < 300000; ++i)
        bytes += std::to_string(1000000 + i) + ";Antigo " + std::to_string(i) + ";R$ 1,00\n";
    WriteProducts(bytes);  // several pieces of 1 MB
    roroz::ProductFile file;
    roroz::Product product;
    // The first lookup loads the whole file once.
    ASSERT_TRUE(file.Find("1000005", products().c_str(), "ro_roz.ini", product));
    EXPECT_EQ(file.loads(), 1u);

    // The pause slows the reload enough that it is still running during the lookups below; it is a
    // global, so it is set back to 0 further on.
    roroz::g_readPauseMs = 200;
    // Two new lines go first, one changing the description of 1000005 and one adding 2999999.
    WriteBytes(dir.file("novo.tmp"), "1000005;Novo;R$ 2,00\n2999999;Outro;R$ 3,00\n" + bytes);
    std::filesystem::rename(dir.file("novo.tmp"), products());
    const auto t0 = std::chrono::steady_clock::now();
    // This lookup notices the rename and starts the reload, yet answers from the old index.
    ASSERT_TRUE(file.Find("1000005", products().c_str(), "ro_roz.ini", product));
    EXPECT_EQ(product.description, "Antigo 5") << "the old index answers";
    EXPECT_FALSE(file.Find("2999999", products().c_str(), "ro_roz.ini", product)) << "not in the old index";
    EXPECT_TRUE(file.reloading());
    // 150 ms is less than the 200 ms pause, so a lookup that waited for even one pause would fail
    // here.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(150)) << "nobody waited for the read";
    roroz::g_readPauseMs = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Lookups keep going until the new index is in place and loads reaches 2, for 10 s at most.
    while (file.loads() < 2 && std::chrono::steady_clock::now() < end) {
        file.Find("1000005", products().c_str(), "ro_roz.ini", product);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(file.Find("2999999", products().c_str(), "ro_roz.ini", product));
    EXPECT_EQ(product.description, "Outro");
    ASSERT_TRUE(file.Find("1000005", products().c_str(), "ro_roz.ini", product));
    EXPECT_EQ(product.description, "Novo");

    // A file that cannot be read (here a folder put in its place) keeps the
    // index answering; a readable file in its place is read again.
    std::filesystem::remove(products());
    // A folder now stands under the product file's name, so the reload cannot read it.
    std::filesystem::create_directory(products());
    // Fifty lookups while the name is a folder; the index in use keeps answering.
    for (int i = 0; i < 50; ++i)
        file.Find("1000005", products().c_str(), "ro_roz.ini", product);
    std::filesystem::remove(products());
    WriteProducts("1000005;Depois;R$ 4,00\n");
    const auto later = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Loop until the file written in its place is read again and answers Depois, for 5 s at most.
    while ((!file.Find("1000005", products().c_str(), "ro_roz.ini", product) || product.description != "Depois") &&
           std::chrono::steady_clock::now() < later)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(product.description, "Depois");
}

TEST(LookupVersion, IsNotEmpty)
{
    char buffer[256];
    // The buffer is filled with 'x' first, so strlen stays below 256 only if LookupGetVersion
    // wrote a terminator inside the buffer.
    std::memset(buffer, 'x', sizeof buffer);
    LookupGetVersion(buffer);
    EXPECT_GT(std::strlen(buffer), 0u);
    EXPECT_LT(std::strlen(buffer), 256u);
}

}  // namespace
