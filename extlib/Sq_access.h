/*
 * Database access library (libSq_access.so): reads one SQL table and writes
 * chosen columns of it into the TXT product file, on request and then at an
 * interval.
 *
 * Threads: every operation is called from the program's GUI thread only. The
 * export-finished notices may be called from another thread (see
 * DbSetExportNotify). Each database is reached through its own C client
 * library; none needs a Qt application in the process.
 *
 * Buffers: every buffer belongs to the caller. Status and version buffers hold
 * 256 characters and receive a zero-terminated text of at most 255 bytes.
 * Texts are UTF-8. Errors never cross this interface other than as results.
 */
#ifndef DURORIDO_SQ_ACCESS_H
#define DURORIDO_SQ_ACCESS_H

#include <stdint.h>

#include "ExtApi.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The connection types, in the order of parameter 0's index. */
#define DB_CONNECTION_TYPE_COUNT 5
#if defined(__GNUC__) || defined(__clang__)
__attribute__((unused))
#endif
static const char* const DbConnectionTypes[DB_CONNECTION_TYPE_COUNT] = {
    "PostgreSQL",
    "MySQL / MariaDB",
    "SQLite",
    "Firebird",
    "ODBC",
};

/* Parameter indexes of DbSetParam. Parameter 3 is the database: its name
 * (PostgreSQL, MySQL / MariaDB), the file's path (SQLite), the alias or
 * path on the server (Firebird, port 3050 when none is given), or the data
 * source name or a whole connection string (ODBC; user and password are
 * added when given and the string does not hold them). */
#define DB_PARAM_TYPE 0
#define DB_PARAM_USER 1
#define DB_PARAM_PASSWORD 2
#define DB_PARAM_DATABASE 3
#define DB_PARAM_PORT 4
#define DB_PARAM_ADDRESS 5
#define DB_PARAM_TABLE 6

/* Results of DbConnect. */
#define DB_CONNECTED 0
#define DB_CONNECTION_ERROR (-1)
#define DB_QUERY_ERROR (-2)
#define DB_ALREADY_CONNECTED 1

/* Stores one connection parameter (index 0..6 as above; 0 is the connection
 * type's index as decimal text). The library copies the text. */
EXT_API void DbSetParam(int32_t index, const char* value);

/* Connects with the stored parameters and checks the table by reading its
 * columns: 0 connected, -1 connection error, -2 the table cannot be read,
 * 1 a connection is already open. After -1 or -2 no connection is open. */
EXT_API int32_t DbConnect(void);

/* Receives the address of the caller's reference to its in-memory dataset;
 * called after DbConnect returned 0. The library only stores it. */
EXT_API void DbBindDataSet(void** dataSet);

/* Fills names[0..n] with the table's column names in order (each
 * zero-terminated, at most 255 bytes) and returns n, at most 254; negative
 * when there are none. The caller owns the array and empties it first. */
EXT_API int32_t DbGetFieldNames(char names[255][256]);

/* Closes the connection and stops the repeats. */
EXT_API void DbDisconnect(void);

/* Stores the column mapping (fourLines 0 or 1) and writes a status text into
 * status: "Failure" when the mapping is refused, as when a needed column is
 * blank. The column names are copied. */
EXT_API void DbSetFieldMap(uint8_t fourLines, char status[256], const char* barcode, const char* description,
                           const char* price, const char* line3, const char* line4);

/* Writes the TXT product file at path with the stored mapping, fields
 * separated by separator (empty: ";"). Returns nonzero when written; writes a
 * status text (the reason on failure) into status. An export that yields no
 * product keeps the old file and fails ("0 produtos: arquivo anterior
 * mantido"); the status of a success counts the lines whose barcode repeats
 * an earlier one and names the first of them. No wait on the database lasts
 * longer than 10 seconds without an answer: a connection, statement or
 * locked table that stays silent fails the export, and while a repeat runs
 * the call waits at most that long for it before it is refused. */
EXT_API uint8_t DbExportTxt(const char* separator, const char* path, char status[256]);

/* Repeats the last successful export (same mapping, separator and path)
 * every milliseconds on a thread of the library with a connection of its
 * own, replacing the previous interval; 0 or negative stops the repeats.
 * Until an export has succeeded, the first one asked for since DbConnect is
 * repeated, with the parameters of the last DbConnect even when it failed:
 * a database that was down at start-up is exported from at the first tick
 * after it answers again. Each repeat's outcome is announced through
 * DbSetExportResultNotify. A repeat that fails keeps the old file and is
 * tried again at the next tick; a tick that comes while an export runs is skipped. DbDisconnect
 * stops the repeats and forgets the export. */
EXT_API void DbSetExportInterval(int32_t milliseconds);

/* Registers a procedure that the library calls after each successful rewrite
 * of the TXT product file (DbSetExportNotify2's first, then
 * DbSetExportNotify's). After DbExportTxt it is called on the calling thread
 * before DbExportTxt returns; after a repeat (DbSetExportInterval) on the
 * library's repeating thread: the procedure must then pass its work on to
 * the GUI thread. NULL unregisters. */
EXT_API void DbSetExportNotify2(void (*notify)(void));
EXT_API void DbSetExportNotify(void (*notify)(void));

/* Registers a procedure that the library calls, on its repeating thread,
 * after each repeat that ran (ok nonzero: the file rewritten, after the
 * notices above; zero: it failed and the old file was kept), with its status
 * text (the products written and repeated barcodes, or the reason) as a
 * zero-terminated text valid during the call only. The procedure must pass
 * its work on to the GUI thread. NULL unregisters. */
EXT_API void DbSetExportResultNotify(void (*notify)(uint8_t ok, const char* status));

/* Writes the library's version text into buffer. */
EXT_API void DbGetVersion(char buffer[256]);

/* Last call, at program exit (after DbDisconnect if connected): stops the
 * repeats and releases everything; returns within a few seconds whatever the
 * database does (a running statement is given up). */
EXT_API void DbShutdown(void);

#ifdef __cplusplus
}
#endif

#endif
