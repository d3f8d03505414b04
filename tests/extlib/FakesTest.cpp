// The recording fakes behave as the window tests will rely on: calls are
// recorded in order with their arguments, scripted results come back, and
// terminal events reach the registered window with the message layout of
// the terminal link interface.
#include <gtest/gtest.h>

#include <vector>

#include "FakeLibs.h"

namespace {

// One message as a window's post function received it.
struct Posted {
    uint32_t message;
    uintptr_t wparam;
    intptr_t lparam;
};

// The library hands back only the LinkWindow pointer it was given, so PostToRecording can cast it
// back to the whole RecordingWindow. That cast holds only because base is the first member of this
// plain struct.
struct RecordingWindow {
    LinkWindow base;  // first member: the library sees only this
    std::vector<Posted> posted;
};

void PostToRecording(LinkWindow* window, uint32_t message, uintptr_t wparam, intptr_t lparam)
{
    // Only valid for windows built as a RecordingWindow.
    reinterpret_cast<RecordingWindow*>(window)->posted.push_back({message, wparam, lparam});
}

// Counts every call to Notice. A test sets it to zero before relying on it, because it outlives
// each test.
int g_notices = 0;
void Notice() { ++g_notices; }

class FakesTest : public ::testing::Test {
protected:
    // Clears the call log and every scripted value, so each test starts from the fakes' defaults.
    void SetUp() override { fake::Reset(); }
};

TEST_F(FakesTest, TerminalEventsCarryKindCharacterAndNumber)
{
    RecordingWindow window{{PostToRecording}, {}};
    LinkSetNotifyWindow(&window.base, WM_TERMINAL_CONNECTION, WM_TERMINAL_CHAR);

    // Connect posts one connection event and SendChars posts one character event per byte, so
    // "8\r" gives two. Disconnect posts one more, four in all.
    fake::link::Connect(7);
    fake::link::SendChars(7, "8\r");
    fake::link::Disconnect(7, 2);

    ASSERT_EQ(window.posted.size(), 4u);
    // The connection message registered above is expected to be 1024 and the character message
    // 1025.
    EXPECT_EQ(window.posted[0].message, 1024u);
    EXPECT_EQ(LinkLParamLow(window.posted[0].lparam), 1);
    EXPECT_EQ(LinkLParamTerminal(window.posted[0].lparam), 7);
    EXPECT_EQ(window.posted[1].message, 1025u);
    // The character travels in the low byte of wparam. The terminal number travels in lparam.
    EXPECT_EQ(window.posted[1].wparam & 0xFF, static_cast<uintptr_t>('8'));
    // 13 is the carriage return of "8\r".
    EXPECT_EQ(window.posted[2].wparam & 0xFF, 13u);
    EXPECT_EQ(LinkLParamTerminal(window.posted[2].lparam), 7);
    // The kind given to Disconnect, here 2, lands in the low half of lparam.
    EXPECT_EQ(LinkLParamLow(window.posted[3].lparam), 2);
}

TEST_F(FakesTest, RecordsCallsInOrderWithEscapedTexts)
{
    LinkSelectTerminal(3);
    LinkSendCode(14);
    // The tab becomes \x09, the quotes get a backslash, and the leading spaces stay as they are.
    LinkSendText("  Passe\tO \"P\"");
    DbSetParam(6, "loja.produtos");

    const std::vector<std::string> expected = {
        "LinkSelectTerminal(3)",
        "LinkSendCode(14)",
        "LinkSendText(\"  Passe\\x09O \\\"P\\\"\")",
        "DbSetParam(6, \"loja.produtos\")",
    };
    EXPECT_EQ(fake::CallLog(), expected);
    // The prefix keeps only the calls whose names start with "Db".
    EXPECT_EQ(fake::CallLog("Db"), std::vector<std::string>{"DbSetParam(6, \"loja.produtos\")"});
}

TEST_F(FakesTest, ScriptedLookupAndDatabaseResults)
{
    fake::lookup::AddProduct("789", {"0000789", "Café Pilão", "R$ 12,90", "l3", "l4"});
    char buffer[256];

    // The path is ignored: only the scanned text is looked up, and "123" was never added.
    EXPECT_EQ(LookupFind("123", "/p.txt"), 0);
    EXPECT_NE(LookupFind("789", "/p.txt"), 0);
    EXPECT_STREQ(LookupGetBarcode(buffer), "0000789");
    EXPECT_STREQ(LookupGetDescription(buffer), "Café Pilão");
    EXPECT_STREQ(LookupGetPrice(buffer), "R$ 12,90");

    fake::db::SetConnectResult(-2);
    EXPECT_EQ(DbConnect(), -2);
    fake::db::SetFieldNames({"codigo", "descricao", "preco"});
    // Static, so the array of 255 by 256 bytes is not placed on the stack.
    static char names[255][256];
    // Three scripted names give 2, the index of the last name, not the count.
    ASSERT_EQ(DbGetFieldNames(names), 2);
    EXPECT_STREQ(names[2], "preco");

    fake::db::SetFieldMapStatus("Failure");
    DbSetFieldMap(1, buffer, "codigo", "", "preco", "", "");
    EXPECT_STREQ(buffer, "Failure");
    fake::db::SetExportResult(false, "disco cheio");
    EXPECT_EQ(DbExportTxt("", "/x.txt", buffer), 0);
    EXPECT_STREQ(buffer, "disco cheio");

    g_notices = 0;
    DbSetExportNotify2(Notice);
    DbSetExportNotify(Notice);
    fake::db::FireExportNotify();
    // FireExportNotify calls both registered notices, one after the other, so the count is two.
    EXPECT_EQ(g_notices, 2);
}

TEST_F(FakesTest, VersionTextsAreCutToTheBuffer)
{
    fake::link::SetVersion(std::string(400, 'v'));
    char buffer[256];
    LinkGetVersion(buffer);
    // The 400-character version is cut to 255 characters plus the terminator, which fills the
    // 256-byte buffer.
    EXPECT_EQ(std::string(buffer).size(), 255u);
}

}  // namespace
