// The connection parameters of the throwaway PostgreSQL that the test
// command starts, as the database tests hand them to the library.
#pragma once

#include <string>

#include "Sq_access.h"
#include "TestEnv.h"

namespace testsupport {

inline void SetPgParams(const std::string& table)
{
    DbSetParam(0, "0");
    DbSetParam(1, "durorido");
    DbSetParam(2, Env("DURORIDO_TEST_PG_PASSWORD").c_str());
    DbSetParam(3, "loja");
    DbSetParam(4, Env("DURORIDO_TEST_PG_PORT").c_str());
    DbSetParam(5, "127.0.0.1");
    DbSetParam(6, table.c_str());
}

}  // namespace testsupport
