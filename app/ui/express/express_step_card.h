#pragma once

#include <QFrame>
#include <QString>

#include <functional>

class QVBoxLayout;

// One step of the "Экспресс" tab: its mark with a tool tip, "N. title", an optional preview, and the
// body while open. A step that is not current opens and closes by a tap on its title row.
class ExpressStepCard : public QFrame {
    Q_OBJECT
public:
    // "done", "current" or "todo".
    ExpressStepCard(int number, const QString &title, const QString &mark, bool open, QWidget *parent = nullptr);

    int number() const { return _number; }
    const QString &mark() const { return _mark; }
    bool isOpen() const { return _open; }
    // Shown under the title whether the step is open or not.
    void setPreview(QWidget *preview);
    // Built only while the step is open.
    void setBody(const std::function<QWidget *(QWidget *parent)> &body);
    // A tap on the title row of a step that is not current.
    void onToggle(std::function<void(bool open)> toggle) { _toggle = std::move(toggle); }

    static QString markTip(const QString &mark);

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    int _number;
    QString _mark;
    bool _open;
    QWidget *_header = nullptr;
    QVBoxLayout *_column = nullptr;
    std::function<void(bool)> _toggle;
};
