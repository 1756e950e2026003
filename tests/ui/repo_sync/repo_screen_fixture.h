#pragma once

#include "shown_widgets.h"
#include "core/app_settings.h"
#include "fake_platform.h"
#include "test_env.h"
#include "ui/common/app_style.h"
#include "ui/common/navigator.h"
#include "ui/repo_sync/repo_panel.h"

#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QStackedWidget>

#include <functional>
#include <memory>

// What the repository panel of project "p1" reads.
inline const QString repoPath = QStringLiteral("/api/projects/p1/repo");
inline const QString connectPath = QStringLiteral("/api/projects/p1/repo/connect");
inline const QString flowPath = QStringLiteral("/api/projects/p1/repo/flow");
inline const QString mergePath = QStringLiteral("/api/projects/p1/merge-requests");

// The visible button with that text inside `root`, if any.
inline QPushButton *buttonNamed(QWidget *root, const QString &text)
{
    for (QPushButton *button : root->findChildren<QPushButton *>())
        if (button->text() == text && button->isVisibleTo(root))
            return button;
    return nullptr;
}

// What the repository screen tests share: a signed-in fake platform and a shown window with a navigator.
class RepoScreenTest : public QObject {
protected:
    FakePlatform _platform;
    AppSettings *_settings = nullptr;
    std::unique_ptr<QStackedWidget> _window;
    std::unique_ptr<Navigator> _navigator;

    // Once per program: user folders apart, light theme, signed in; false when the sign-in failed.
    bool signIn()
    {
        testenv::isolateUserFolders();
        applyTrelkTheme(false);
        _settings = testenv::signedInTo(_platform);
        return _settings != nullptr;
    }

    // Before each test: no replies or requests of the last one.
    void forgetPlatform()
    {
        _platform.clearReplies();
        _platform.clearRequests();
    }

    void showWindow()
    {
        _window = std::make_unique<QStackedWidget>();
        _window->resize(1280, 720);
        _window->show();
        _navigator = std::make_unique<Navigator>(_window.get());
    }

    void closeWindow()
    {
        _navigator.reset();
        _window.reset();
    }

    // The repository panel of project "p1", pushed onto the navigator.
    RepoPanel *pushPanel(std::function<QCoro::Task<void>()> onSync = []() -> QCoro::Task<void> { co_return; })
    {
        auto *panel = new RepoPanel(Project{.id = QStringLiteral("p1")}, std::move(onSync), _navigator.get());
        _navigator->push(panel, QStringLiteral("repo"));
        return panel;
    }
};
