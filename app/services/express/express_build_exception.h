#pragma once

#include "core/app_error.h"

// A refused express build operation, with one ready Russian message shown as it stands.
class ExpressBuildException : public AppError {
public:
    using AppError::AppError;
    QString message() const { return text(); }
};
