#include "platform/canvas/TextMeasures.h"

#include <map>
#include <string>
#include <string_view>

#include <QCoreApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHash>
#include <QThread>

namespace {

// Enough for every label a window shows; beyond it (texts that keep
// changing, as a cursor's readouts) a face starts its widths afresh.
constexpr qsizetype kWidthsPerFace = 4096;
constexpr size_t kFaces = 64;

struct Key {
    std::string name;
    int height;
    unsigned style;
};

struct KeyView {
    std::string_view name;
    int height;
    unsigned style;
};

struct KeyLess {
    using is_transparent = void;
    template <class A, class B> bool operator()(const A &a, const B &b) const
    {
        // Field by field: a tuple of a string and one of a string view do not
        // compare with every standard library.
        if (a.height != b.height)
            return a.height < b.height;
        if (a.style != b.style)
            return a.style < b.style;
        return std::string_view(a.name) < std::string_view(b.name);
    }
};

struct Kept {
    TextMeasures::Face face;
    QHash<QString, int> widths;
};

TextMeasures::Face Measure(const TFont &font)
{
    TextMeasures::Face face;
    face.font = font.ToQFont();
    const QFontMetrics fm(face.font);
    face.height = fm.height();
    face.ascent = fm.ascent();
    return face;
}

// The user-interface thread's store. Only that thread touches it (the
// application's signals and post routines run there too).
class Store {
public:
    static Store *Here()
    {
        auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
        if (!app || QThread::currentThread() != app->thread())
            return nullptr;
        static Store store;
        if (store.m_app != app) {
            store.m_faces.clear();
            store.m_app = app;
            QObject::connect(app, &QGuiApplication::fontDatabaseChanged, app, [] { store.m_faces.clear(); });
            qAddPostRoutine([] {
                store.m_faces.clear();
                store.m_app = nullptr;
            });
        }
        return &store;
    }

    Kept &Of(const TFont &font)
    {
        const KeyView key{font.GetName(), font.GetHeight(), font.GetStyle()};
        auto found = m_faces.find(key);
        if (found != m_faces.end())
            return found->second;
        if (m_faces.size() >= kFaces)
            m_faces.clear();
        return m_faces.emplace(Key{font.GetName(), font.GetHeight(), font.GetStyle()}, Kept{Measure(font), {}})
            .first->second;
    }

private:
    std::map<Key, Kept, KeyLess> m_faces;
    QGuiApplication *m_app = nullptr;
};

} // namespace

TextMeasures::Face TextMeasures::Of(const TFont &font)
{
    if (Store *store = Store::Here())
        return store->Of(font).face;
    return Measure(font);
}

int TextMeasures::Width(const TFont &font, const QString &text)
{
    Store *store = Store::Here();
    if (!store)
        return QFontMetrics(font.ToQFont()).horizontalAdvance(text);
    Kept &kept = store->Of(font);
    const auto found = kept.widths.constFind(text);
    if (found != kept.widths.cend())
        return *found;
    if (kept.widths.size() >= kWidthsPerFace)
        kept.widths.clear();
    const int width = QFontMetrics(kept.face.font).horizontalAdvance(text);
    kept.widths.insert(text, width);
    return width;
}
