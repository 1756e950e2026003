#pragma once

// What the project files put into the services built before them.
class FilesHooks {
public:
    static void install();
    static void remove();
};
