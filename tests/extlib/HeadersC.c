/* Calls every operation of the three C interfaces from C, against the
 * recording fakes: the headers compile as C and the symbols link with C
 * names. Exits nonzero on the first wrong answer. */
#include <stdio.h>
#include <string.h>

#include "Ro_roz.h"
#include "Sq_access.h"
#include "Zu_doravi_ruv.h"

/* Post fills these counters. None of the calls in main raises a terminal event, so g_posts is
   expected to stay zero. */
static int g_posts;
static uint32_t g_lastMessage;
static intptr_t g_lastLParam;

static void Post(LinkWindow* window, uint32_t message, uintptr_t wparam, intptr_t lparam)
{
    (void)window;
    (void)wparam;
    ++g_posts;
    g_lastMessage = message;
    g_lastLParam = lparam;
}

static void Notify(void) {}
static void Result(uint8_t ok, const char* status) { (void)ok; (void)status; }

/* Prints the file, the line and the failed expression, then returns 1. It can only be used inside
   main or another function returning int. */
#define CHECK(cond)                                              \
    do {                                                         \
        if (!(cond)) {                                           \
            fprintf(stderr, "%s:%d: %s\n", __FILE__, __LINE__, #cond); \
            return 1;                                            \
        }                                                        \
    } while (0)

int main(void)
{
    char buffer[256];
    static char names[255][256];
    LinkWindow window = {Post};
    /* 65535 is the largest uint16_t terminal number. The round trip checks that packing keeps it
       whole next to the kind. */
    intptr_t lp = LinkMakeLParam(1, 65535);

    CHECK(LinkLParamLow(lp) == 1);
    CHECK(LinkLParamTerminal(lp) == 65535);

    LinkSetNotifyWindow(&window, WM_TERMINAL_CONNECTION, WM_TERMINAL_CHAR);
    LinkStartServer(250);
    /* Nothing in this program scripts start errors, so the fake's empty queue leaves 0. */
    CHECK(LinkGetStartError() == 0);
    LinkSetMaxConnectionsPerAddress(8);
    LinkSelectTerminal(7);
    LinkSendCode(DisplayCodeAnswer);
    LinkSendText("abc");
    LinkGotoLine1();
    LinkGotoLine2();
    LinkGetVersion(buffer);
    /* The fake's default version text is not empty. */
    CHECK(strlen(buffer) > 0);
    LinkStopServer();
    LinkShutdown();
    CHECK(g_posts == 0);

    /* No product is scripted in this program, so every lookup misses. */
    CHECK(LookupFind("789", "/none.txt") == 0);
    /* Each getter is expected to return the very buffer it was given. */
    CHECK(LookupGetBarcode(buffer) == buffer);
    CHECK(LookupGetDescription(buffer) == buffer);
    CHECK(LookupGetPrice(buffer) == buffer);
    CHECK(LookupGetLine3(buffer) == buffer);
    CHECK(LookupGetLine4(buffer) == buffer);
    LookupGetVersion(buffer);

    CHECK(strcmp(DbConnectionTypes[0], "PostgreSQL") == 0);
    DbSetParam(DB_PARAM_TYPE, "0");
    /* The fake's default connect result is 0, and this check expects it to equal DB_CONNECTED. */
    CHECK(DbConnect() == DB_CONNECTED);
    DbBindDataSet(NULL);
    /* With no field names scripted, the count minus one is -1. */
    CHECK(DbGetFieldNames(names) == -1);
    DbSetFieldMap(0, buffer, "a", "b", "c", "", "");
    /* Exports succeed by default in the fake. */
    CHECK(DbExportTxt(";", "/tmp/x.txt", buffer) != 0);
    DbSetExportInterval(60000);
    DbSetExportNotify2(Notify);
    DbSetExportNotify(Notify);
    DbSetExportResultNotify(Result);
    DbGetVersion(buffer);
    DbDisconnect();
    DbShutdown();
    (void)g_lastMessage;
    (void)g_lastLParam;
    /* Reached only if every CHECK passed; main then returns 0. */
    puts("extlib headers: C calls ok");
    return 0;
}
