#pragma once

#include <QValidator>

// The slug field's filter: every edit goes through slugInput, the caret staying after what the user
// typed. A preedit of an input method is not the field's text yet, so it is left alone.
class SlugInputFormatter : public QValidator {
    Q_OBJECT
public:
    using QValidator::QValidator;

    State validate(QString &input, int &pos) const override;
};
