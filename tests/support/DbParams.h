// The throwaway PostgreSQL that the test command starts: its libpq
// connection string, and its parameters as the tests hand them to the
// database library.
#pragma once

#include <string>

#include "Sq_access.h"
#include "TestEnv.h"

namespace testsupport {

inline std::string PgConnInfo()
{
    return "host=127.0.0.1 port=" + Env("DURORIDO_TEST_PG_PORT") +
           " dbname=loja user=durorido password=" + Env("DURORIDO_TEST_PG_PASSWORD");
}

// The seven connection parameters, in the library's order.
inline void SetDbParams(int type, const std::string& user, const std::string& password, const std::string& database,
                        const std::string& port, const std::string& address, const std::string& table)
{
    DbSetParam(DB_PARAM_TYPE, std::to_string(type).c_str());
    DbSetParam(DB_PARAM_USER, user.c_str());
    DbSetParam(DB_PARAM_PASSWORD, password.c_str());
    DbSetParam(DB_PARAM_DATABASE, database.c_str());
    DbSetParam(DB_PARAM_PORT, port.c_str());
    DbSetParam(DB_PARAM_ADDRESS, address.c_str());
    DbSetParam(DB_PARAM_TABLE, table.c_str());
}

inline void SetPgParams(const std::string& table)
{
    SetDbParams(0, "durorido", Env("DURORIDO_TEST_PG_PASSWORD"), "loja", Env("DURORIDO_TEST_PG_PORT"), "127.0.0.1", table);
}

}  // namespace testsupport
