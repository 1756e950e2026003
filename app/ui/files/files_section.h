#pragma once

// The project's section "Файлы" on the project screen.
class FilesSection {
public:
    static void install();
};
