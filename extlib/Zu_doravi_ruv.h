/*
 * Terminal link library (libZu_doravi_ruv.so): serves the price-check
 * terminals over TCP, numbers them, reports their events to one registered
 * window, and writes to the display of the current terminal.
 *
 * Threads: every operation is called from the program's GUI thread only.
 * Events are delivered from the library's own I/O thread through
 * LinkWindow.post (see below). Only LinkGetStartError reports an error;
 * no other operation returns a result.
 *
 * Terminals are numbered in turn from 1 to 65535, then from 1 again,
 * skipping numbers in use: a number is not handed out again while events of
 * its earlier holder may still wait in the program. The input of all
 * connections together is rationed: connections that send more than a
 * scanner are read only as the ration allows, quiet ones always at once.
 */
#ifndef DURORIDO_ZU_DORAVI_RUV_H
#define DURORIDO_ZU_DORAVI_RUV_H

#include <stdint.h>

#include "ExtApi.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Message numbers the program registers with LinkSetNotifyWindow. */
#define WM_TERMINAL_CONNECTION 1024u
#define WM_TERMINAL_CHAR 1025u

/* Display codes sent with LinkSendCode. */
#define DisplayCodeAnswer 7u
#define DisplayCodeLine1 14u
#define DisplayCodeLine2 15u
#define DisplayCodeLineEnd 16u
#define DisplayCodeLine3 21u
#define DisplayCodeLine4 22u

/*
 * The program's stand-in for a window handle. The program owns the struct,
 * usually as the first member of a larger one of its own, and keeps it alive
 * from LinkSetNotifyWindow until LinkShutdown has returned.
 *
 * post is called by the library from its I/O thread, once per event, in the
 * order the events happened (per terminal: connect, its characters in arrival
 * order, disconnect). It must not block for long and must not call back into
 * the library; the program queues the event for its GUI thread.
 *
 *   message WM_TERMINAL_CONNECTION: wparam unused (0);
 *     lparam low 16 bits = kind (1 connected, 0 disconnected),
 *     lparam high 16 bits = terminal number.
 *   message WM_TERMINAL_CHAR: wparam low byte = the character;
 *     lparam high 16 bits = terminal number, low 16 bits 0.
 * (The actual message numbers are the ones given to LinkSetNotifyWindow.)
 */
typedef struct LinkWindow LinkWindow;
struct LinkWindow {
    void (*post)(LinkWindow* window, uint32_t message, uintptr_t wparam, intptr_t lparam);
};

/* Builds and takes apart the lparam of both messages. */
static inline intptr_t LinkMakeLParam(uint16_t low, uint16_t terminal)
{
    return (intptr_t)(((uint32_t)terminal << 16) | (uint32_t)low);
}
static inline uint16_t LinkLParamLow(intptr_t lparam)
{
    return (uint16_t)((uintptr_t)lparam & 0xFFFFu);
}
static inline uint16_t LinkLParamTerminal(intptr_t lparam)
{
    return (uint16_t)(((uintptr_t)lparam >> 16) & 0xFFFFu);
}

/* Starts listening on the TCP port. A port that cannot be bound leaves the
 * server stopped; the reason goes to standard error and LinkGetStartError. */
EXT_API void LinkStartServer(int32_t port);

/* How many connections one address may hold at once (default 8; 0 or
 * negative: no limit). Connections from the computer itself (loopback) are
 * never limited. Further connections from that address are closed at once,
 * with no number and no events. Applies to connections that come after. */
EXT_API void LinkSetMaxConnectionsPerAddress(int32_t count);

/* The outcome of the last LinkStartServer: 0 when it listens, otherwise the
 * system's error number (errno) of the failed open, bind or listen, as
 * EADDRINUSE or EACCES; EINVAL for a port outside 0..65535. 0 before any
 * start. */
EXT_API int32_t LinkGetStartError(void);

/* Registers the window that receives events and the two message numbers.
 * The library keeps the pointer; the program owns the struct. */
EXT_API void LinkSetNotifyWindow(LinkWindow* window, uint32_t connectionMessage, uint32_t charMessage);

/* Closes the listener and every connection (their disconnect events are
 * posted). LinkStartServer may follow at once, on the same port. */
EXT_API void LinkStopServer(void);

/* Final stop at program end: stops the I/O thread and releases everything.
 * After it no event is posted and every operation does nothing. */
EXT_API void LinkShutdown(void);

/* Makes that terminal the current terminal, the target of every following
 * send. A number no connected terminal holds selects nothing: sends are
 * dropped until a valid terminal is selected. */
EXT_API void LinkSelectTerminal(uint16_t terminal);

/* Sends the single byte code to the current terminal. Never blocks: output
 * is queued per connection. */
EXT_API void LinkSendCode(uint8_t code);

/* Sends the zero-terminated text to the current terminal, every byte below
 * 32 replaced by a blank, at most 255 bytes. The caller owns text; the
 * library copies what it needs before returning. */
EXT_API void LinkSendText(const char* text);

/* Following text starts at the start of line 1 / line 2. */
EXT_API void LinkGotoLine1(void);
EXT_API void LinkGotoLine2(void);

/* Writes the library's version as a zero-terminated text of at most 255
 * bytes into the caller's buffer of 256 characters. */
EXT_API void LinkGetVersion(char buffer[256]);

/* The address of a connected terminal ("192.168.0.51") into buffer, which
 * holds 64 characters; an empty text when no terminal has that number.
 * Any thread. */
EXT_API void LinkGetTerminalAddress(uint16_t terminal, char buffer[64]);

#ifdef __cplusplus
}
#endif

#endif
