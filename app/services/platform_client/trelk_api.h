#pragma once

#include "services/platform_client/api_error.h"
#include "services/platform_client/api_transport.h"
#include "services/platform_client/network_exception.h"

// Endpoint families, one include and one base per line.
#include "services/platform_client/auth_api.h"

// The platform's REST client: every operation is a static member of one of its endpoint families.
class TrelkApi
    : public AuthApi
{
};
