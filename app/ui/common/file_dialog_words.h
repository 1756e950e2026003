#pragma once

#include <QIdentityProxyModel>

class QFileDialog;

// The columns of Qt's own file dialog in Russian: its file model writes the type ("Folder",
// "txt File"), the size and the date in the system's English, whatever the program's language.
class RussianFileColumns : public QIdentityProxyModel {
    Q_OBJECT
public:
    using QIdentityProxyModel::QIdentityProxyModel;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
};

// Gives the dialog the Russian locale and the columns above; a native dialog ignores both.
void russianFileDialog(QFileDialog *dialog);
