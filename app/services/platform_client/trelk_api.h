#pragma once

#include "services/platform_client/api_error.h"
#include "services/platform_client/api_transport.h"
#include "services/platform_client/network_exception.h"

// Endpoint families, one include and one base per line.
#include "services/platform_client/auth_api.h"
#include "services/platform_client/projects_api.h"
#include "services/platform_client/documents_api.h"
#include "services/platform_client/mockups_api.h"
#include "services/platform_client/designs_api.h"
#include "services/platform_client/interviews_api.h"
#include "services/platform_client/wizard_api.h"
#include "services/platform_client/notifications_api.h"

// The platform's REST client: every operation is a static member of one of its endpoint families.
class TrelkApi
    : public AuthApi
    , public ProjectsApi
    , public DocumentsApi
    , public MockupsApi
    , public DesignsApi
    , public InterviewsApi
    , public WizardApi
    , public NotificationsApi
{
};
