/*
 * Runs each edit through slugEdit, writes text and caret back, and accepts the result.
 */
#include "ui/intake/slug_input_formatter.h"

#include "services/intake/project_slug.h"

QValidator::State SlugInputFormatter::validate(QString &input, int &pos) const
{
    const SlugEdit edit = slugEdit(input, pos, pos);
    input = edit.text;
    pos = edit.selectionEnd;
    return Acceptable;
}
