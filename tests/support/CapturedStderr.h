#pragma once

// Collects what is written to the standard error stream (where a loaded plug-in's framework
// reports failed assertions) until text() is called.
#include <cstdio>
#include <iostream>
#include <string>
#include <unistd.h>

class CapturedStderr
{
public:
    CapturedStderr() : file (std::tmpfile()), saved (dup (STDERR_FILENO))
    {
        std::fflush (stderr);
        dup2 (fileno (file), STDERR_FILENO);
    }

    ~CapturedStderr() { text(); std::fclose (file); }

    CapturedStderr (const CapturedStderr&) = delete;
    CapturedStderr& operator= (const CapturedStderr&) = delete;

    std::string text()
    {
        if (saved >= 0)
        {
            std::cerr.flush();
            std::fflush (stderr);
            dup2 (saved, STDERR_FILENO);
            close (saved);
            saved = -1;
        }

        std::string all;
        std::rewind (file);
        for (int c; (c = std::fgetc (file)) != EOF;)
            all += (char) c;
        return all;
    }

private:
    std::FILE* file;
    int saved;
};
