#pragma once

#include "ui/code_docs/code_docs_wizard_state.h"
#include "ui/common/icons.h"

#include <QDialog>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class FlowLayout;
class Navigator;
class QPushButton;
class QVBoxLayout;

// The dialog "🧩 Документы из кода": it follows the project's code documentation run page by page
// (intro, running, review, done) and drives it; closing it leaves the run going.
class CodeDocsWizard : public QDialog {
    Q_OBJECT
public:
    static constexpr QSize contentSize{860, 620};

    explicit CodeDocsWizard(CodeDocsWizardState *state, QWidget *parent = nullptr);
    CodeDocsWizardState *state() const { return _state; }
    QWidget *page() const { return _page; }

private:
    void refresh();
    void buildPage();
    void buildButtons();
    QPushButton *addButton(const QString &text, const char *name, const char *variant, const QString &action, std::function<void()> onClick,
                           std::optional<TrelkIcon> icon = std::nullopt);

    CodeDocsWizardState *_state;
    QWidget *_box;
    QVBoxLayout *_boxLayout;
    QWidget *_page = nullptr;
    std::optional<CodeDocsPage> _shown;
    FlowLayout *_buttons;
    QPushButton *_start = nullptr;
    QPushButton *_save = nullptr;
};

// Opens the wizard for the project, modal; gives "interview", "prototype", "infra" or nothing when it closes.
QCoro::Task<std::optional<QString>> showCodeDocsWizard(Navigator *navigator, QString project, QString folder);
