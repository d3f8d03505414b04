/*
 * Implements the recording fakes of the link, lookup and database libraries. Most of the extern
 * "C" entry points append a Call, holding a name and its arguments as text, to one shared log
 * guarded by a mutex; the answers come from three state structs that the fake:: setters script.
 * Terminal events raised through fake::link reach whatever window LinkSetNotifyWindow last
 * registered, on the calling thread. LinkGetStartError and LinkGetTerminalAddress answer without
 * recording. Reset empties the log and restores the three structs to their defaults; only the log
 * itself is guarded by the mutex.
 */
#include "FakeLibs.h"

#include <cstdio>
#include <cstring>
#include <mutex>

namespace {

// Guards g_calls alone; the state structs below are read and written without it.
std::mutex g_mutex;
// Calls in the order they were recorded, since the last ClearCalls or Reset.
std::vector<fake::Call> g_calls;

struct LinkState {
    std::string version = "fake-link";
    LinkWindow* window = nullptr;
    uint32_t connectionMessage = 0;
    uint32_t charMessage = 0;
    std::vector<int32_t> startErrors;  // one per LinkStartServer, then 0
    // What LinkGetStartError returns. Each LinkStartServer sets it.
    int32_t startError = 0;
    // Answers for LinkGetTerminalAddress. A terminal with no entry gets an empty text.
    std::map<uint16_t, std::string> addresses;
} g_link;

struct LookupState {
    std::string version = "fake-lookup";
    std::map<std::string, fake::lookup::Product> products;
    // The product of the last successful LookupFind. A miss leaves it unchanged, and before any
    // hit every field is empty.
    fake::lookup::Product found;
} g_lookup;

struct DbState {
    std::string version = "fake-db";
    int32_t connectResult = 0;
    std::vector<std::string> fieldNames;
    std::string fieldMapStatus = "OK";
    bool exportOk = true;
    std::string exportStatus = "OK";
    // Only stored, and handed back by BoundDataSet.
    void** dataSet = nullptr;
    // Null until registered. The Fire functions skip a null notice.
    void (*notify)(void) = nullptr;
    void (*notify2)(void) = nullptr;
    void (*resultNotify)(uint8_t, const char*) = nullptr;
} g_db;

// Takes the arguments by value and moves them into the log while holding the lock.
void Record(const char* name, std::vector<std::string> args = {})
{
    std::lock_guard<std::mutex> guard(g_mutex);
    g_calls.push_back({name, std::move(args)});
}

std::string Text(const char* text)
{
    // A null text is logged as "", so null and empty look the same in the log.
    return fake::Quote(text ? text : "");
}

void CopyOut(char* buffer, const std::string& text)
{
    // At most 255 characters plus a terminator, so every buffer passed in must hold 256 bytes. For
    // example, a text of 400 characters leaves 255.
    const std::size_t n = std::min<std::size_t>(text.size(), 255);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
}

void Post(uint32_t message, uintptr_t wparam, intptr_t lparam)
{
    // With no window registered, or no post function, the event is dropped.
    if (g_link.window && g_link.window->post)
        g_link.window->post(g_link.window, message, wparam, lparam);
}

}  // namespace

namespace fake {

std::string Quote(const std::string& text)
{
    std::string out = "\"";
    for (unsigned char c : text) {
        // A quote becomes \" and a backslash becomes \\. A tab (9) becomes \x09. Bytes of 128 and
        // above pass through unchanged.
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 32 || c == 127) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

std::string Call::ToString() const
{
    // For example, name "LinkSendCode" with args {"14"} gives LinkSendCode(14). Arguments are
    // already text, so texts must arrive quoted.
    std::string out = name + "(";
    for (std::size_t i = 0; i < args.size(); ++i)
        out += (i ? ", " : "") + args[i];
    return out + ")";
}

std::vector<Call> Calls()
{
    std::lock_guard<std::mutex> guard(g_mutex);
    // Returns a copy made under the lock, so callers can walk it without holding the mutex.
    return g_calls;
}

std::vector<std::string> CallLog()
{
    return CallLog("");
}

std::vector<std::string> CallLog(const std::string& prefix)
{
    std::vector<std::string> out;
    for (const Call& c : Calls()) {
        // rfind from position 0 only matches at the start, so this means "starts with"; an empty
        // prefix keeps every call.
        if (c.name.rfind(prefix, 0) == 0)
            out.push_back(c.ToString());
    }
    return out;
}

void ClearCalls()
{
    std::lock_guard<std::mutex> guard(g_mutex);
    g_calls.clear();
}

void Reset()
{
    ClearCalls();
    // Gives each struct back its member defaults, such as "fake-link" and the status "OK".
    g_link = LinkState{};
    g_lookup = LookupState{};
    g_db = DbState{};
}

namespace link {
void SetAddress(uint16_t terminal, const std::string& address)
{
    g_link.addresses[terminal] = address;
}
void SetVersion(const std::string& version) { g_link.version = version; }
void SetStartErrors(const std::vector<int32_t>& errors) { g_link.startErrors = errors; }
LinkWindow* Window() { return g_link.window; }
uint32_t ConnectionMessage() { return g_link.connectionMessage; }
uint32_t CharMessage() { return g_link.charMessage; }
// A connection uses kind 1, a disconnection the kind given, and a character kind 0 with its byte
// in wparam.
void Connect(uint16_t terminal) { Post(g_link.connectionMessage, 0, LinkMakeLParam(1, terminal)); }
void Disconnect(uint16_t terminal, uint16_t kind) { Post(g_link.connectionMessage, 0, LinkMakeLParam(kind, terminal)); }
void SendChar(uint16_t terminal, uint8_t ch) { Post(g_link.charMessage, ch, LinkMakeLParam(0, terminal)); }
void SendChars(uint16_t terminal, const std::string& chars)
{
    // unsigned char keeps bytes of 128 and above at 128 to 255 in wparam instead of negative
    // values.
    for (unsigned char c : chars)
        SendChar(terminal, c);
}
}  // namespace link

namespace lookup {
void AddProduct(const std::string& scanned, const Product& product) { g_lookup.products[scanned] = product; }
void SetVersion(const std::string& version) { g_lookup.version = version; }
}  // namespace lookup

namespace db {
void SetConnectResult(int32_t code) { g_db.connectResult = code; }
void SetFieldNames(const std::vector<std::string>& names) { g_db.fieldNames = names; }
void SetFieldMapStatus(const std::string& status) { g_db.fieldMapStatus = status; }
void SetExportResult(bool ok, const std::string& status)
{
    g_db.exportOk = ok;
    g_db.exportStatus = status;
}
void SetVersion(const std::string& version) { g_db.version = version; }
void** BoundDataSet() { return g_db.dataSet; }
void FireExportResult(bool ok, const std::string& status)
{
    if (g_db.resultNotify)
        g_db.resultNotify(ok ? 1 : 0, status.c_str());
}
void FireExportNotify()
{
    if (g_db.notify2)
        g_db.notify2();
    if (g_db.notify)
        g_db.notify();
}
}  // namespace db

}  // namespace fake

extern "C" {

// Terminal link.
void LinkStartServer(int32_t port)
{
    Record("LinkStartServer", {std::to_string(port)});
    // Reset first, so once the queue is used up starts succeed. For example, with errors {e1, e2}
    // scripted, the first start gives e1, the second e2 and the third 0.
    g_link.startError = 0;
    if (!g_link.startErrors.empty()) {
        g_link.startError = g_link.startErrors.front();
        g_link.startErrors.erase(g_link.startErrors.begin());
    }
}
void LinkSetMaxConnectionsPerAddress(int32_t count) { Record("LinkSetMaxConnectionsPerAddress", {std::to_string(count)}); }
// A query, not an action: not recorded, so that call logs stay as the
// program's actions.
int32_t LinkGetStartError(void) { return g_link.startError; }
void LinkSetNotifyWindow(LinkWindow* window, uint32_t connectionMessage, uint32_t charMessage)
{
    // The window is logged as "window" or "null", never as a pointer value, so logs can be
    // compared as text.
    Record("LinkSetNotifyWindow", {window ? "window" : "null", std::to_string(connectionMessage),
                                   std::to_string(charMessage)});
    g_link.window = window;
    g_link.connectionMessage = connectionMessage;
    g_link.charMessage = charMessage;
}
void LinkStopServer(void) { Record("LinkStopServer"); }
void LinkShutdown(void) { Record("LinkShutdown"); }
void LinkSelectTerminal(uint16_t terminal) { Record("LinkSelectTerminal", {std::to_string(terminal)}); }
void LinkSendCode(uint8_t code) { Record("LinkSendCode", {std::to_string(code)}); }
void LinkSendText(const char* text) { Record("LinkSendText", {Text(text)}); }
void LinkGotoLine1(void) { Record("LinkGotoLine1"); }
void LinkGotoLine2(void) { Record("LinkGotoLine2"); }
void LinkGetVersion(char buffer[256])
{
    Record("LinkGetVersion");
    CopyOut(buffer, g_link.version);
}

// A question about a terminal, asked inside other sequences: answered, not
// recorded, so that the sequences read as the terminal sees them.
void LinkGetTerminalAddress(uint16_t terminal, char buffer[64])
{
    const auto it = g_link.addresses.find(terminal);
    const std::string address = it == g_link.addresses.end() ? std::string() : it->second;
    // Copies at most 63 characters and always ends the 64-byte buffer with a terminator.
    std::strncpy(buffer, address.c_str(), 63);
    buffer[63] = '\0';
}

// Product lookup.
uint8_t LookupFind(const char* barcode, const char* path)
{
    Record("LookupFind", {Text(barcode), Text(path)});
    // A null barcode is looked up as the empty text. The path takes no part in the search.
    const auto it = g_lookup.products.find(barcode ? barcode : "");
    if (it == g_lookup.products.end())
        return 0;
    g_lookup.found = it->second;
    return 1;
}
char* LookupGetBarcode(char buffer[256])
{
    Record("LookupGetBarcode");
    CopyOut(buffer, g_lookup.found.barcode);
    return buffer;
}
char* LookupGetDescription(char buffer[256])
{
    Record("LookupGetDescription");
    CopyOut(buffer, g_lookup.found.description);
    return buffer;
}
char* LookupGetPrice(char buffer[256])
{
    Record("LookupGetPrice");
    CopyOut(buffer, g_lookup.found.price);
    return buffer;
}
char* LookupGetLine3(char buffer[256])
{
    Record("LookupGetLine3");
    CopyOut(buffer, g_lookup.found.line3);
    return buffer;
}
char* LookupGetLine4(char buffer[256])
{
    Record("LookupGetLine4");
    CopyOut(buffer, g_lookup.found.line4);
    return buffer;
}
void LookupGetVersion(char buffer[256])
{
    Record("LookupGetVersion");
    CopyOut(buffer, g_lookup.version);
}

// Database access.
void DbSetParam(int32_t index, const char* value) { Record("DbSetParam", {std::to_string(index), Text(value)}); }
int32_t DbConnect(void)
{
    Record("DbConnect");
    return g_db.connectResult;
}
void DbBindDataSet(void** dataSet)
{
    Record("DbBindDataSet");
    g_db.dataSet = dataSet;
}
int32_t DbGetFieldNames(char names[255][256])
{
    Record("DbGetFieldNames");
    const std::size_t n = std::min<std::size_t>(g_db.fieldNames.size(), 255);
    for (std::size_t i = 0; i < n; ++i)
        CopyOut(names[i], g_db.fieldNames[i]);
    // Returns the index of the last name copied: three names give 2, and none gives -1.
    return static_cast<int32_t>(n) - 1;
}
void DbDisconnect(void) { Record("DbDisconnect"); }
void DbSetFieldMap(uint8_t fourLines, char status[256], const char* barcode, const char* description,
                   const char* price, const char* line3, const char* line4)
{
    Record("DbSetFieldMap",
           {std::to_string(fourLines), Text(barcode), Text(description), Text(price), Text(line3), Text(line4)});
    // The scripted status is written whether or not a test changed it; the default is "OK".
    CopyOut(status, g_db.fieldMapStatus);
}
uint8_t DbExportTxt(const char* separator, const char* path, char status[256])
{
    Record("DbExportTxt", {Text(separator), Text(path)});
    CopyOut(status, g_db.exportStatus);
    // The scripted outcome becomes 1 or 0.
    return g_db.exportOk ? 1 : 0;
}
void DbSetExportInterval(int32_t milliseconds) { Record("DbSetExportInterval", {std::to_string(milliseconds)}); }
void DbSetExportNotify2(void (*notify)(void))
{
    Record("DbSetExportNotify2", {notify ? "proc" : "null"});
    // A null pointer unregisters the notice, and FireExportNotify then skips it.
    g_db.notify2 = notify;
}
void DbSetExportNotify(void (*notify)(void))
{
    Record("DbSetExportNotify", {notify ? "proc" : "null"});
    g_db.notify = notify;
}
void DbSetExportResultNotify(void (*notify)(uint8_t, const char*))
{
    Record("DbSetExportResultNotify", {notify ? "proc" : "null"});
    g_db.resultNotify = notify;
}
void DbGetVersion(char buffer[256])
{
    Record("DbGetVersion");
    CopyOut(buffer, g_db.version);
}
void DbShutdown(void) { Record("DbShutdown"); }

}  // extern "C"
