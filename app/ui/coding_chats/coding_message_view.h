#pragma once

#include "ui/coding_chats/coding_message_delegate.h"
#include "ui/coding_chats/coding_message_model.h"

#include <QListView>
#include <QTimer>

#include <chrono>

class QVariantAnimation;

// The virtualised message list: a list view over the model with per-row heights from the delegate.
// A new layout keeps the row at the top of the view in place unless the list follows its end; rows
// not yet laid out are laid out in short slices while the program is idle.
class CodingMessageView : public QListView {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds idleSlice{5};

    explicit CodingMessageView(QWidget *parent = nullptr);

    CodingMessageModel *messages() const { return _model; }
    CodingMessageDelegate *painter() const { return _delegate; }

    // Takes the service's state into the rows.
    void refresh(const CodingMessageModel::Source &source);
    void setFollow(bool follow) { _follow = follow; }
    void jumpToEnd();
    void animateToEnd();
    void jumpTo(double offset);
    double offset() const;
    double largest() const;

Q_SIGNALS:
    void scrolled(double offset, double largest);
    void copyRequested(const QString &text, const QString &action);
    void questionsRequested();

protected:
    void doItemsLayout() override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void exactInView();
    void layOutIdle();
    void primeEnd();
    void arrived();

    CodingMessageModel *_model;
    CodingMessageDelegate *_delegate;
    QTimer _idle;
    QTimer _spin;
    QTimer _arrivals;
    QVariantAnimation *_animation = nullptr;
    bool _follow = true;
    bool _animating = false;
    bool _laying = false;
    bool _selecting = false;
};
