#pragma once

#include "models.h"

#include <QAbstractListModel>
#include <QList>
#include <QListView>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <optional>

class MockupScreenState;
class Navigator;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace prototypes {

class MockupBuildCard;

// The versions of the chosen component as rows of a model; the tiles are painted, not widgets.
class MockupVersionsModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { IdRole = Qt::UserRole + 1, TitleRole, DetailsRole, StatusRole, SelectedRole };
    using QAbstractListModel::QAbstractListModel;

    // Same ids in the same order: the rows change in place.
    void setVersions(const QList<Mockup> &versions, const QString &selectedId);
    const QList<Mockup> &versions() const { return _versions; }
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

    static QString statusLabel(const QString &status);
    static QString titleLine(const Mockup &mockup);
    static QString detailsLine(const Mockup &mockup);
    // The values of a team member's version menu: "open", and "delete" unless approved.
    static QStringList menuValues(const Mockup &mockup);

private:
    QList<Mockup> _versions;
    QString _selectedId;
};

// The list of tiles: a press on the right-hand button opens the version (a customer) or its menu.
class MockupVersionsList : public QListView {
    Q_OBJECT
public:
    explicit MockupVersionsList(QWidget *parent = nullptr);
    void setClient(bool client);
    bool client() const { return _client; }
    // The right-hand button of a row.
    QRect buttonRect(const QModelIndex &index) const;

Q_SIGNALS:
    void tileTapped(const QString &id);
    void buttonPressed(const QString &id, const QPoint &global);

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    bool viewportEvent(QEvent *event) override;

private:
    bool _client = false;
};

// The left column of the prototypes tab: its header, the component chips, the build card, "Собрать
// все", the list's error and empty texts and the versions.
class MockupVersionsPanel : public QWidget {
    Q_OBJECT
public:
    MockupVersionsPanel(MockupScreenState *state, Navigator *navigator, QWidget *parent = nullptr);
    // The component chips stand under the header.
    void setChips(QWidget *chips);
    void refresh();

    MockupVersionsModel *model() const { return _model; }
    MockupVersionsList *list() const { return _list; }
    MockupBuildCard *buildCard() const { return _card; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void openMenu(const QString &id, const QPoint &global);
    std::optional<Mockup> versionOf(const QString &id) const;

    MockupScreenState *_state;
    QVBoxLayout *_column = nullptr;
    MockupBuildCard *_card = nullptr;
    QPushButton *_buildAll = nullptr;
    QLabel *_error = nullptr;
    QLabel *_empty = nullptr;
    MockupVersionsModel *_model = nullptr;
    MockupVersionsList *_list = nullptr;
};

} // namespace prototypes
