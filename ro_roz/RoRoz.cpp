// The C interface of the product lookup library.
#include <cstring>
#include <string>

#include "ProductFile.h"
#include "Ro_roz.h"
#include "Text.h"

namespace {

constexpr const char* kVersion = "1.0";
constexpr const char* kLayoutFile = "ro_roz.ini";

roroz::ProductFile& File()
{
    static roroz::ProductFile file;
    return file;
}

// The product of the last successful LookupFind.
roroz::Product& Found()
{
    static roroz::Product found;
    return found;
}

char* CopyOut(char* buffer, const std::string& text)
{
    if (!buffer)
        return buffer;
    const std::size_t n = text.size() < roroz::kMaxText ? text.size() : roroz::kMaxText;
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return buffer;
}

}  // namespace

extern "C" {

uint8_t LookupFind(const char* barcode, const char* path)
{
    try {
        // Filled in place: a lookup that finds nothing leaves the last
        // product's values for the getters, as callers may expect.
        static roroz::Product candidate;
        if (!File().Find(barcode ? barcode : "", path, kLayoutFile, candidate))
            return 0;
        std::swap(Found(), candidate);
        return 1;
    } catch (...) {
        // Out of memory while indexing: answer not found, try again next time.
        return 0;
    }
}

char* LookupGetBarcode(char buffer[256]) { return CopyOut(buffer, Found().barcode); }
char* LookupGetDescription(char buffer[256]) { return CopyOut(buffer, Found().description); }
char* LookupGetPrice(char buffer[256]) { return CopyOut(buffer, Found().price); }
char* LookupGetLine3(char buffer[256]) { return CopyOut(buffer, Found().line3); }
char* LookupGetLine4(char buffer[256]) { return CopyOut(buffer, Found().line4); }
void LookupGetVersion(char buffer[256]) { CopyOut(buffer, kVersion); }

}  // extern "C"
