#pragma once

#include "ui/repo_sync/repo_pick_dialog.h"
#include "core/json.h"
#include "services/repo_sync/git_sync.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class RepoPanelState;

// The lead's flow: the promotion local → dev, the release dev → prod, the move of the repository to
// Gitea and the folder's sync after it.
class RepoLeadFlow {
public:
    using Picker = std::function<QCoro::Task<std::optional<int>>(RepoPickQuestion question)>;
    // Offers to attach the folder to the project's repository; true only when it was switched.
    using OriginSwitcher = std::function<QCoro::Task<bool>(GitForeignOrigin foreign, QString folder)>;

    explicit RepoLeadFlow(RepoPanelState &state) : _state(state) {}

    // The release picker and the offer to switch the folder; the view sets the real ones.
    void setPicker(Picker picker) { _pick = std::move(picker); }
    void setOriginSwitcher(OriginSwitcher switcher) { _switchOrigin = std::move(switcher); }

    // The platform's flow reply; none outside Gitea or when it failed.
    const std::optional<Json> &flow() const { return _flow; }
    int toDevCount() const;
    int toProdCount() const;
    QCoro::Task<void> promote();
    QCoro::Task<void> ship();
    QCoro::Task<void> migrate();
    // The folder's sync after the move; a folder on another repository is offered the switch.
    QCoro::Task<void> syncAfterMove();

private:
    friend class RepoPanelState;

    RepoPanelState &_state;
    Picker _pick;
    OriginSwitcher _switchOrigin;
    std::optional<Json> _flow;
};
