#include <set>
#include <string>

#include <QByteArray>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

namespace {

// The functions a file defines in its text section, by their linker names:
// of an archive its objects' external ones (nm's "T"); of the program every
// one, since the program's own are local to it once linked (hidden).
std::set<std::string> DefinedFunctions(const QString &file, bool program, QString &why)
{
    const QString nm = QStandardPaths::findExecutable(QStringLiteral("nm"));
    if (nm.isEmpty()) {
        why = QStringLiteral("nm is not installed");
        return {};
    }
    QProcess list;
    QStringList arguments{QStringLiteral("--defined-only")};
    if (!program)
        arguments << QStringLiteral("--extern-only");
    list.start(nm, arguments << file);
    if (!list.waitForStarted(60000) || !list.waitForFinished(120000) || list.exitCode() != 0) {
        why = QStringLiteral("nm failed on ") + file + QStringLiteral(": ") +
              QString::fromLocal8Bit(list.readAllStandardError());
        return {};
    }
    std::set<std::string> names;
    for (const QByteArray &line : list.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() == 3 && (fields[1] == "T" || (program && fields[1] == "t")))
            names.insert(fields[2].toStdString());
    }
    return names;
}

} // namespace

// The legacy run graph and the classic controls are part of the program
// although no window creates them: they used to be built beside it only, and
// the program held none of their code. Every function of both libraries is in
// the program, also those nothing in it calls.
TEST(HxrProgram, HoldsEveryFunctionOfTheLegacyGraphAndTheClassicControls)
{
    QString why;
    const std::set<std::string> program = DefinedFunctions(QStringLiteral(HXR_EXECUTABLE), true, why);
    ASSERT_FALSE(program.empty()) << why.toStdString();
    const QString build = QFileInfo(QStringLiteral(HXR_EXECUTABLE)).absolutePath();
    struct Library {
        const char *archive;
        const char *oneOfItsClasses; // part of a linker name of its functions
    } libraries[] = {
        {"controls/legacy_graph/libhxr_controls_legacy_graph.a", "8TTRGraph"},
        {"controls/legacy_graph/libhxr_controls_legacy_graph.a", "12TSimpleGraph"},
        {"controls/classic/libhxr_controls_classic.a", "13TKVEllipseBar"},
        {"controls/classic/libhxr_controls_classic.a", "11TKVTreeView"},
    };
    for (const Library &l : libraries) {
        SCOPED_TRACE(l.archive);
        const std::set<std::string> functions = DefinedFunctions(build + QLatin1Char('/') + l.archive, false, why);
        ASSERT_FALSE(functions.empty()) << why.toStdString();
        int ofTheClass = 0, missing = 0;
        for (const std::string &f : functions) {
            ofTheClass += f.find(l.oneOfItsClasses) != std::string::npos;
            if (!program.count(f) && ++missing <= 5)
                ADD_FAILURE() << "the program lacks " << f;
        }
        EXPECT_GT(ofTheClass, 10) << l.oneOfItsClasses;
        EXPECT_EQ(missing, 0) << "of " << functions.size();
    }
}
