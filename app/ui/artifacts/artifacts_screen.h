#pragma once

#include "core/json.h"
#include "models.h"
#include "ui/common/keyed_rows.h"

#include <QPointer>
#include <QWidget>

class ArtifactsScreenState;
class Navigator;
class QScrollArea;
class QVBoxLayout;

// The project's section "Артефакты": header, banners, the development stand's strip and one card per version.
class ArtifactsScreen : public QWidget {
    Q_OBJECT
public:
    // The dialogs open over `navigator`.
    ArtifactsScreen(Project project, Navigator *navigator, QWidget *parent = nullptr);

    ArtifactsScreenState *state() const { return _state; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void _schedule();
    void _rebuild();
    QString _cardDigest(const Json &version) const;
    QWidget *_devStrip(QWidget *page, const QString &label, bool idle, QPointer<ArtifactsScreenState> guard);

    ArtifactsScreenState *_state;
    QScrollArea *_scroll;
    QWidget *_page = nullptr;
    QVBoxLayout *_column = nullptr;
    KeyedRows _parts;
    bool _pending = false;
};
