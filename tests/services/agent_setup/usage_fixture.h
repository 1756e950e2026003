#pragma once

#include "usage_fake_programs.h"
#include "test_env.h"

#include "core/app_settings.h"
#include "services/agent_setup/usage_poller.h"

#include <QObject>
#include <QTest>

#include <memory>

// What the usage tests share: the three agents' usage stand-ins, stored as the agents' programs.
class UsageTest : public QObject {
protected:
    AppSettings *_settings = nullptr;
    std::unique_ptr<UsageFakeProgram> _claude;
    std::unique_ptr<UsageFakeProgram> _codex;
    std::unique_ptr<UsageFakeProgram> _kimi;

    // Once per program: user folders apart, the settings opened and the stand-ins stored in them;
    // false when that failed.
    bool installFakes()
    {
        testenv::isolateUserFolders();
        _settings = *testenv::await(AppSettings::init());
        _claude = std::make_unique<UsageFakeProgram>(UsageFakeProgram::Agent::claude);
        _codex = std::make_unique<UsageFakeProgram>(UsageFakeProgram::Agent::codex);
        _kimi = std::make_unique<UsageFakeProgram>(UsageFakeProgram::Agent::kimi);
        return testenv::awaitVoid(_settings->setAgentPath(_claude->path())) && testenv::awaitVoid(_settings->setCodexPath(_codex->path()))
               && testenv::awaitVoid(_settings->setKimiPath(_kimi->path()));
    }

    static bool settled(UsagePoller &poller) { return QTest::qWaitFor([&] { return !poller.busy(); }, 15000); }

    // Polls the one agent once, from off to on and back.
    static bool pollOnce(UsagePoller &poller)
    {
        poller.setEnabled(true);
        const bool done = settled(poller);
        poller.setEnabled(false);
        return done;
    }
};
