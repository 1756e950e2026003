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
#include "services/platform_client/express_api.h"
#include "services/platform_client/coding_api.h"
#include "services/platform_client/code_review_api.h"
#include "services/platform_client/repo_api.h"
#include "services/platform_client/merge_request_api.h"
#include "services/platform_client/git_key_api.h"
#include "services/platform_client/artifact_api.h"
#include "services/platform_client/release_api.h"
#include "services/platform_client/standup_api.h"
#include "services/platform_client/conference_api.h"
#include "services/platform_client/chat_api.h"
#include "services/platform_client/data_files_api.h"
#include "services/platform_client/infra_api.h"
#include "services/platform_client/local_run_api.h"
#include "services/platform_client/agent_job_api.h"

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
    , public ExpressApi
    , public CodingApi
    , public CodeReviewApi
    , public RepoApi
    , public MergeRequestApi
    , public GitKeyApi
    , public ArtifactApi
    , public ReleaseApi
    , public StandupApi
    , public ConferenceApi
    , public ChatApi
    , public DataFilesApi
    , public InfraApi
    , public LocalRunApi
    , public AgentJobApi
{
};
