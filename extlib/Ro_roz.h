/*
 * Product lookup library (libRo_roz.so): finds a product by its barcode in
 * the TXT product file and hands out the found product's values.
 *
 * Threads: called from one thread at a time (the program's GUI thread); the
 * library keeps the last found product between LookupFind and the getters.
 * A changed file is read again on a thread of the library while lookups
 * answer from the index in use; the first lookup of a file reads it before
 * answering (an empty barcode does just that).
 *
 * The layout of the TXT product file is read from the lookup settings file
 * "ro_roz.ini" in the current directory.
 *
 * Buffers: every buffer belongs to the caller and holds 256 characters. The
 * library writes a zero-terminated text of at most 255 bytes into it and
 * never more. Texts are UTF-8.
 */
#ifndef DURORIDO_RO_ROZ_H
#define DURORIDO_RO_ROZ_H

#include <stdint.h>

#include "ExtApi.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Looks barcode up in the TXT product file at path. Both are zero-terminated
 * texts owned by the caller; an empty text is allowed (it finds nothing for an
 * empty path). Returns nonzero when found; the getters then give that
 * product's values until the next LookupFind. */
EXT_API uint8_t LookupFind(const char* barcode, const char* path);

/* Getters: called only after LookupFind answered found. Each writes the found
 * product's value into buffer and returns buffer (the address of the text). */
EXT_API char* LookupGetBarcode(char buffer[256]);
EXT_API char* LookupGetDescription(char buffer[256]);
EXT_API char* LookupGetPrice(char buffer[256]);
EXT_API char* LookupGetLine3(char buffer[256]);
EXT_API char* LookupGetLine4(char buffer[256]);

/* Writes the library's version text into buffer. */
EXT_API void LookupGetVersion(char buffer[256]);

#ifdef __cplusplus
}
#endif

#endif
