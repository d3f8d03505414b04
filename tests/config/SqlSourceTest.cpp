// The configuration window's steps with the database library, without the
// window, against the recording fake: what reaches the library, in order,
// and what the window is told.
#include <gtest/gtest.h>

#include "FakeLibs.h"
#include "SqlSource.h"

namespace {

TEST(SqlSource, ParametersGoByTheirNames)
{
    fake::Reset();
    // The seven fields go out as parameters 0 to 6 in the struct's order, the type as text, the
    // rest as given, a ";" in the password included.
    sqlsource::SetParams({3, "ana", "se;nha", "loja", "3050", "10.0.0.2", "produtos"});
    EXPECT_EQ(fake::CallLog("Db"),
              (std::vector<std::string>{"DbSetParam(0, \"3\")", "DbSetParam(1, \"ana\")", "DbSetParam(2, \"se;nha\")",
                                        "DbSetParam(3, \"loja\")", "DbSetParam(4, \"3050\")",
                                        "DbSetParam(5, \"10.0.0.2\")", "DbSetParam(6, \"produtos\")"}));
}

TEST(SqlSource, EachConnectResultHasItsTextAndColour)
{
    struct Case {
        int32_t code;
        std::string text;
        uint8_t red, green, blue;
        bool connected;
    };
    const Case cases[] = {
        {0, "CONECTED", 0, 128, 0, true},
        {-1, "CONNECION_ERROR", 255, 0, 0, false},
        {-2, "QUERY_ERROR", 255, 0, 0, false},
        {1, "CONNECTION_EXIST", 0, 0, 255, false},
    };
    for (const Case& c : cases) {
        // LookOf gives the fixed text, colour and connected flag for each known code.
        const sqlsource::ConnectLook* look = sqlsource::LookOf(c.code);
        ASSERT_NE(look, nullptr) << c.code;
        EXPECT_EQ(look->text, c.text);
        // The channels are compared as vectors so a mismatch prints all three.
        EXPECT_EQ((std::vector<int>{look->red, look->green, look->blue}), (std::vector<int>{c.red, c.green, c.blue}));
        EXPECT_EQ(look->connected, c.connected);
    }
    // Codes just outside the known ones get no look.
    EXPECT_EQ(sqlsource::LookOf(2), nullptr);
    EXPECT_EQ(sqlsource::LookOf(-3), nullptr);
}

TEST(SqlSource, FieldNamesInOrder)
{
    fake::Reset();
    fake::db::SetFieldNames({"codigo", "descri\xC3\xA7\xC3\xA3o", "preco"});
    // Names come back in the library's order, UTF-8 unchanged; an empty list gives an empty
    // vector.
    EXPECT_EQ(sqlsource::FieldNames(), (std::vector<std::string>{"codigo", "descri\xC3\xA7\xC3\xA3o", "preco"}));
    fake::db::SetFieldNames({});
    EXPECT_TRUE(sqlsource::FieldNames().empty());
}

TEST(SqlSource, MapThenChooseThenExport)
{
    struct Case {
        const char* name;
        std::string mapStatus;
        bool choose;
        bool exportOk;
        std::vector<std::string> calls;
        bool mapped, chosen, exported;
        std::string status;
    };
    // The leading true in the mapping request becomes the 1 here.
    const std::string map = "DbSetFieldMap(1, \"c\", \"d\", \"p\", \"l3\", \"l4\")";
    const Case cases[] = {
        {"mapping refused: no file asked for", "Failure", true, true, {map}, false, false, false, "Failure"},
        {"no file chosen", "OK", false, true, {map}, true, false, false, ""},
        {"exported", "OK", true, true, {map, "DbExportTxt(\";\", \"/loja/p.txt\")"}, true, true, true, "2 produtos exportados"},
        {"export failed", "OK", true, false, {map, "DbExportTxt(\";\", \"/loja/p.txt\")"}, true, true, false, "erro"},
    };
    // The file is asked for only when the mapping is accepted; with no file there is no export
    // call; status holds the map status when refused, is empty when no file is chosen, and
    // otherwise holds the export's message.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake::Reset();
        fake::db::SetFieldMapStatus(c.mapStatus);
        fake::db::SetExportResult(c.exportOk, c.exportOk ? "2 produtos exportados" : "erro");
        bool asked = false;
        const sqlsource::ExportOutcome out =
            sqlsource::MapAndExport({true, "c", "d", "p", "l3", "l4"}, ";", [&]() -> std::optional<std::string> {
                asked = true;
                return c.choose ? std::optional<std::string>("/loja/p.txt") : std::nullopt;
            });
        EXPECT_EQ(fake::CallLog("Db"), c.calls);
        EXPECT_EQ(asked, c.mapStatus != "Failure");
        EXPECT_EQ(out.mapped, c.mapped);
        EXPECT_EQ(out.chosen, c.chosen);
        EXPECT_EQ(out.exported, c.exported);
        EXPECT_EQ(out.status, c.status);
    }
}

}  // namespace
