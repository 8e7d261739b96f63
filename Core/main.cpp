// The executable's entry: everything it does is the entry library's, which the tests run on fakes.
#include "Core/entry/AppEntry.h"

int main(int argc, char** argv)
{
    return app_Main(argc, argv);
}
