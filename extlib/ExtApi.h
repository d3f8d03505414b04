/* Shared export macro of the three outside libraries' C interfaces. */
#ifndef DURORIDO_EXTAPI_H
#define DURORIDO_EXTAPI_H

#if defined(__GNUC__) || defined(__clang__)
#define EXT_API __attribute__((visibility("default")))
#else
#define EXT_API
#endif

#endif
