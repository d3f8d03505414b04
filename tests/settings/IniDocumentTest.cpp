/*
 * Checks IniDocument both ways. Parse followed by Value must find a key by the rules the read
 * table lists: nullopt when the key or its section is absent, an empty string when nothing follows
 * the =. Parse, Set and Serialize must then change only the named value and keep the rest of the
 * file's content, with CRLF line ends in every output shown.
 */
#include <gtest/gtest.h>

#include "IniDocument.h"

using ini::IniDocument;

namespace {

struct ReadCase {
    const char* name;
    std::string file;
    const char* section;
    const char* key;
    std::optional<std::string> expected;
};

class IniRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(IniRead, FindsTheValueByTheFileRules)
{
    const ReadCase& c = GetParam();
    EXPECT_EQ(IniDocument::Parse(c.file).Value(c.section, c.key), c.expected) << c.name;
}

// The case names hold blanks and punctuation, which gtest does not accept in test names, so each
// instance is named by its index and the name goes into the failure message.
INSTANTIATE_TEST_SUITE_P(
    Files, IniRead,
    ::testing::Values(
        ReadCase{"plain", "[SERVER]\r\nPorta=250\r\n", "SERVER", "Porta", "250"},
        ReadCase{"names ignore ASCII case", "[server]\nPORTA=7\n", "SERVER", "Porta", "7"},
        ReadCase{"blanks and controls stripped around key and value", "  [SERVER] \t\n \tPorta \t=  \t250 \x01\n",
                 "SERVER", "Porta", "250"},
        ReadCase{"inner blanks of a value stay", "[DISPLAY]\nMGreet1=  Passe  o Produto  \n", "DISPLAY", "MGreet1",
                 "Passe  o Produto"},
        ReadCase{"value may hold =", "[A]\nk=x=y\n", "A", "k", "x=y"},
        ReadCase{"quotes are part of the value", "[A]\nk=\"x\"\n", "A", "k", "\"x\""},
        ReadCase{"comment line carries nothing", "[A]\n;k=1\n", "A", "k", std::nullopt},
        ReadCase{"key of another section", "[A]\nk=1\n[B]\n", "B", "k", std::nullopt},
        ReadCase{"key before any section", "k=1\n[A]\n", "A", "k", std::nullopt},
        ReadCase{"first key wins", "[A]\nk=1\nk=2\n", "A", "k", "1"},
        ReadCase{"section repeated later", "[A]\n[B]\n[A]\nk=3\n", "A", "k", "3"},
        ReadCase{"empty value", "[A]\nk=\n", "A", "k", ""},
        ReadCase{"byte-order mark before the first section", "\xEF\xBB\xBF[A]\nk=1", "A", "k", "1"},
        ReadCase{"lone CR line ends", "[A]\rk=1\rj=2", "A", "j", "2"},
        ReadCase{"line without = is ignored", "[A]\nk\nk=5\n", "A", "k", "5"},
        ReadCase{"accented bytes are not stripped", "[A]\nk=ç\n", "A", "k", "ç"}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(IniWrite, ReplacesInPlaceKeepingSpellingAndEverythingElse)
{
    const std::string file =
        "\xEF\xBB\xBF; written by hand\n"
        "[banco sql]\n"
        "  C. LINHA4 = old ; not a comment\n"
        "Extra=keep me\n"
        "\n"
        "[Other]\n"
        "x=1\n";
    IniDocument doc = IniDocument::Parse(file);
    // Section and key match without regard to ASCII case. The line keeps the file's spelling but
    // loses the blanks around the key and the =, and everything after the = is replaced, since a
    // ';' inside a value starts no comment.
    doc.Set("BANCO SQL", "c. Linha4", "preco2");
    EXPECT_EQ(doc.Serialize(),
              "\xEF\xBB\xBF; written by hand\r\n"
              "[banco sql]\r\n"
              "C. LINHA4=preco2\r\n"
              "Extra=keep me\r\n"
              "\r\n"
              "[Other]\r\n"
              "x=1\r\n");
}

TEST(IniWrite, AddsAbsentKeyAtTheEndOfItsSectionAndAbsentSectionAtTheEnd)
{
    // The new key of A goes after its last key, before the empty line that divides A from B. The
    // new section C follows one empty line, and B's unterminated last line gains its CRLF.
    IniDocument doc = IniDocument::Parse("[A]\r\na=1\r\n\r\n[B]\r\nb=2");
    doc.Set("A", "c", "3");
    doc.Set("C", "d", "4");
    doc.Set("C", "e", "");
    EXPECT_EQ(doc.Serialize(), "[A]\r\na=1\r\nc=3\r\n\r\n[B]\r\nb=2\r\n\r\n[C]\r\nd=4\r\ne=\r\n");
}

TEST(IniWrite, EmptyDocumentGetsSectionsSeparatedByOneEmptyLine)
{
    // The first section starts at the very first byte, and each later one follows a single empty
    // line.
    IniDocument doc = IniDocument::Parse("");
    doc.Set("S", "k", "v");
    doc.Set("T", "k", "w");
    EXPECT_EQ(doc.Serialize(), "[S]\r\nk=v\r\n\r\n[T]\r\nk=w\r\n");
}

}  // namespace
