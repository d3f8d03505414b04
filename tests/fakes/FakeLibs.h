// Recording fakes of the three outside libraries, behind the same C headers
// as the real ones. Every call is recorded with its arguments, in order;
// tests script the results and raise terminal events. Test-only.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Ro_roz.h"
#include "Sq_access.h"
#include "Zu_doravi_ruv.h"

namespace fake {

struct Call {
    std::string name;
    std::vector<std::string> args;
    // name(arg, arg): texts quoted and escaped, numbers in decimal.
    std::string ToString() const;
};

// Every call into any of the three libraries since the last Reset.
std::vector<Call> Calls();
std::vector<std::string> CallLog();
// Only the calls whose name starts with prefix ("Link", "Lookup", "Db").
std::vector<std::string> CallLog(const std::string& prefix);
void ClearCalls();
// Clears the calls and every scripted value.
void Reset();

// Quotes a text the way the call log does.
std::string Quote(const std::string& text);

namespace link {
void SetVersion(const std::string& version);
// The errno that each following LinkStartServer leaves for
// LinkGetStartError, in order; once used up, starts succeed.
void SetStartErrors(const std::vector<int32_t>& errors);
// What LinkGetTerminalAddress tells of a terminal (that call alone is not
// recorded: it only asks).
void SetAddress(uint16_t terminal, const std::string& address);
LinkWindow* Window();
uint32_t ConnectionMessage();
uint32_t CharMessage();
// Posts an event through the registered window, as the real library's I/O
// thread would (here on the calling thread).
void Connect(uint16_t terminal);
void Disconnect(uint16_t terminal, uint16_t kind = 0);
void SendChar(uint16_t terminal, uint8_t ch);
void SendChars(uint16_t terminal, const std::string& chars);
}  // namespace link

namespace lookup {
struct Product {
    std::string barcode, description, price, line3, line4;
};
// LookupFind(scanned, any path) finds product.
void AddProduct(const std::string& scanned, const Product& product);
void SetVersion(const std::string& version);
}  // namespace lookup

namespace db {
void SetConnectResult(int32_t code);
void SetFieldNames(const std::vector<std::string>& names);
void SetFieldMapStatus(const std::string& status);
void SetExportResult(bool ok, const std::string& status);
void SetVersion(const std::string& version);
void** BoundDataSet();
// Calls the registered export notices as the library does after a rewrite.
void FireExportNotify();
// Calls the registered result notice as the library does after a repeat.
void FireExportResult(bool ok, const std::string& status);
}  // namespace db

}  // namespace fake
