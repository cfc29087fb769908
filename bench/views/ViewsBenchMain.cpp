// The views' benchmark program. Its scenes hold windows, which must go while
// the program still runs: destroyed among the exit's static objects, after
// the toolkit's own, a window's close touches what is gone.
#include <cstdlib>

#include <benchmark/benchmark.h>

#include <QApplication>

#include "bench/views/ViewsBenchSupport.h"

int main(int argc, char **argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    viewsbench::DropScene();
    benchmark::Shutdown();
    return 0;
}
