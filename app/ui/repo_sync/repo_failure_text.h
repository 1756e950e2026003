#pragma once

#include <QString>

#include <exception>

// The text a repository screen shows for a caught failure: the platform's or git's own message, else
// the failure's text without the "Exception: " it was raised with.
QString repoFailureText(const std::exception &failure);
