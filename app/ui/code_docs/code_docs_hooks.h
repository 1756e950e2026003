#pragma once

// What the code documentation puts into the screens built before it.
class CodeDocsHooks {
public:
    static void install();
    static void remove();
};
