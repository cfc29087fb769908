/*
 * Holds the points of a line with their notes, and works out the line's extremes and the place of
 * its "Max" note. Changes to points or notes raise m_revision, which FindMinMax compares with the
 * revision it last worked on to decide whether the points must be walked again. SetPointData and
 * SetNumData find the extremes at once, while appends and note edits leave them as they were until
 * the next FindMinMax. A point's notes sit behind a pointer that stays null until something has to
 * be stored, so readers check it or Count() first.
 */
#include "controls/graph/LineData.h"

#include <algorithm>
#include <cmath>

#include "core/IdentityToken.h"

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();

// Sets X and Y alone; Z and the notes keep what the last copy left there.
void ResetPoint(DataPoint &p, float x, float y)
{
    p.X = x;
    p.Y = y;
}

void CopyPoint(DataPoint &to, const DataPoint &from)
{
    to.X = from.X;
    to.Y = from.Y;
    to.Z = from.Z;
    to.Notes.Assign(from.Notes);
}

} // namespace

// A deep copy, the rendered-by pointer included; a list without data copies as null and allocates
// nothing.
PointNoteList::PointNoteList(const PointNoteList &other)
    : m_data(other.m_data ? std::make_unique<Data>(*other.m_data) : nullptr)
{
}

PointNoteList &PointNoteList::operator=(const PointNoteList &other)
{
    if (&other != this)
        m_data = other.m_data ? std::make_unique<Data>(*other.m_data) : nullptr;
    return *this;
}

PointNoteList::Data &PointNoteList::Own()
{
    if (!m_data)
        m_data = std::make_unique<Data>();
    return *m_data;
}

// Storing null on a point without data leaves it without data, so clearing the mark costs no
// allocation on the many points that have no notes.
void PointNoteList::SetRenderedBy(const void *box)
{
    if (m_data || box)
        Own().renderedBy = box;
}

uint32_t PointNoteList::Add(const std::string &text, uint32_t id)
{
    if (id == 0)
        id = NewIdentityToken();
    Own().notes.push_back(PointNote{text, id});
    return id;
}

void PointNoteList::Assign(const PointNoteList &other)
{
    if (&other == this)
        return;
    // The vector is copied without touching renderedBy. An empty source clears what is there but
    // does not create storage for it.
    if (other.Count() > 0)
        Own().notes = other.m_data->notes;
    else if (m_data)
        m_data->notes.clear();
}

bool PointNoteList::ReplaceText(uint32_t id, const std::string &text)
{
    if (!m_data)
        return false;
    bool any = false;
    for (PointNote &n : m_data->notes) {
        if (n.ID == id) {
            n.Text = text;
            any = true;
        }
    }
    return any;
}

bool PointNoteList::Remove(uint32_t id)
{
    return RemoveSet(&id, 1);
}

bool PointNoteList::RemoveSet(const uint32_t *ids, int count)
{
    if (!ids || count <= 0 || Count() == 0)
        return false;
    std::vector<PointNote> &notes = m_data->notes;
    const auto before = notes.size();
    // Order is kept among the notes that stay, and a duplicate id in the list loses all its notes
    // in one pass.
    std::erase_if(notes, [&](const PointNote &n) { return std::find(ids, ids + count, n.ID) != ids + count; });
    return notes.size() != before;
}

const PointNote *PointNoteList::Get(int index) const
{
    // Count() is 0 without data, so this range check also keeps the line below from reaching
    // through a null m_data.
    if (index < 0 || index >= Count())
        return nullptr;
    return &m_data->notes[static_cast<size_t>(index)];
}

TLineData::TLineData()
{
    ResetPoint(MinXPoint, kInf, kInf);
    ResetPoint(MaxXPoint, -kInf, -kInf);
    ResetPoint(MinYPoint, kInf, kInf);
    ResetPoint(MaxYPoint, -kInf, -kInf);
}

// The points are moved in first because the clamp reads their number: with 5 points, a numData of
// 9 becomes 5 and -1 becomes 0.
TLineData::TLineData(PointList points, int numData) : TLineData()
{
    m_points = std::move(points);
    m_numData = std::clamp(numData, 0, static_cast<int>(m_points.size()));
    FindMinMax();
}

void TLineData::ResetExtremes()
{
    XMin = YMin = kInf;
    XMax = YMax = -kInf;
}

void TLineData::FindMinMax()
{
    // Found already for these points, and the extremes as found then.
    if (m_extremesRevision == m_revision && XMin == m_found[0] && XMax == m_found[1] && YMin == m_found[2] &&
        YMax == m_found[3])
        return;
    FindExtremes();
    // Read after FindExtremes, which may raise the revision itself when it moves "Max"; a value
    // taken before would make the next call walk the points again.
    m_extremesRevision = m_revision;
    m_found = {XMin, XMax, YMin, YMax};
}

void TLineData::FindExtremes()
{
    ResetExtremes();
    ResetPoint(MinXPoint, kInf, kInf);
    ResetPoint(MaxXPoint, -kInf, -kInf);
    ResetPoint(MinYPoint, kInf, kInf);
    ResetPoint(MaxYPoint, -kInf, -kInf);
    DataPoint *maxPoint = nullptr;
    // The points with notes, found on the way: a run's line has none or few.
    std::vector<DataPoint *> noted;
    for (DataPoint &p : m_points) {
        // Collected before the finite check, so reserved notes are also cleared from a point whose
        // X or Y is not finite.
        if (p.Notes.Count() > 0)
            noted.push_back(&p);
        if (!IsFinite(p))
            continue;
        // Four separate tests, as the first finite point sets all the extremes. The comparisons
        // are strict, so the earliest of equal values wins: with Y values 3, 7, 7 "Max" goes on
        // the second point.
        if (p.X > XMax) {
            XMax = p.X;
            CopyPoint(MaxXPoint, p);
        }
        if (p.X < XMin) {
            XMin = p.X;
            CopyPoint(MinXPoint, p);
        }
        if (p.Y > YMax) {
            YMax = p.Y;
            CopyPoint(MaxYPoint, p);
            maxPoint = &p;
        }
        if (p.Y < YMin) {
            YMin = p.Y;
            CopyPoint(MinYPoint, p);
        }
    }
    // The reserved notes go and "Max" comes back on the highest point. When
    // that is how they stand already nothing changes, and what was drawn of
    // the line still holds (a rescale finds the extremes again).
    if (ReservedNotesStand(noted, maxPoint))
        return;
    ++m_revision;
    for (DataPoint *p : noted)
        if (p->Notes.RemoveSet(kReservedNoteIds, 4))
            p->Notes.SetRenderedBy(nullptr);
    if (maxPoint)
        maxPoint->Notes.Add("Max", kMaxNoteId);
}

// A point without notes makes Get(-1) answer null, which counts as "Max" missing. An ordinary note
// added behind "Max" also fails the test, and FindExtremes then puts "Max" last again.
bool TLineData::ReservedNotesStand(const std::vector<DataPoint *> &noted, const DataPoint *maxPoint)
{
    const auto reserved = [](uint32_t id) {
        return std::find(std::begin(kReservedNoteIds), std::end(kReservedNoteIds), id) != std::end(kReservedNoteIds);
    };
    for (const DataPoint *p : noted) {
        const int count = p->Notes.Count();
        for (int i = 0; i < count; ++i) {
            const PointNote *note = p->Notes.Get(i);
            if (!reserved(note->ID))
                continue;
            // Only "Max", as the last note of the highest point, may stand.
            if (p != maxPoint || i != count - 1 || note->ID != kMaxNoteId || note->Text != "Max")
                return false;
        }
    }
    if (!maxPoint)
        return true;
    const PointNote *last = maxPoint->Notes.Get(maxPoint->Notes.Count() - 1);
    return last && last->ID == kMaxNoteId && last->Text == "Max";
}

// NumData is lowered when the new list is shorter but not raised when it is longer: 10 stays 10
// for 50 new points and becomes 4 for 4.
void TLineData::SetPointData(PointList points)
{
    ++m_revision;
    m_points = std::move(points);
    m_numData = std::min(m_numData, static_cast<int>(m_points.size()));
    FindMinMax();
}

void TLineData::MakeRoom()
{
    ++m_revision;
    if (m_limit == 0)
        return;
    // Stops one below the limit to leave room for the point about to be added. With a limit of 3
    // and 5 points, three are dropped and the append brings the list back to 3.
    while (!m_points.empty() && m_points.size() >= m_limit)
        m_points.pop_front();
    m_numData = std::min(m_numData, static_cast<int>(m_points.size()));
}

bool TLineData::AddPointData(float x, float y, float z)
{
    ++m_revision;
    MakeRoom();
    DataPoint &p = m_points.emplace_back();
    p.X = x;
    p.Y = y;
    p.Z = z;
    return true;
}

void TLineData::AddPointData(float x, float y, float z, const std::string &text, uint32_t id)
{
    ++m_revision;
    AddPointData(x, y, z);
    m_points.back().Notes.Add(text, id);
}

void TLineData::SetNumData(int n)
{
    ++m_revision;
    m_numData = std::clamp(n, 0, static_cast<int>(m_points.size()));
    FindMinMax();
}

// Coordinates must match exactly, and a NaN matches nothing. With id 0 each matching point gets
// its own new id, which the caller is not told.
bool TLineData::AddNote(float x, float y, const std::string &text, uint32_t id, const void *renderedBy)
{
    ++m_revision;
    bool any = false;
    for (DataPoint &p : m_points) {
        if (p.X == x && p.Y == y) {
            p.Notes.Add(text, id);
            p.Notes.SetRenderedBy(renderedBy);
            any = true;
        }
    }
    return any;
}

bool TLineData::ReplaceNote(uint32_t id, const std::string &text, const void *renderedBy)
{
    ++m_revision;
    bool any = false;
    for (DataPoint &p : m_points) {
        if (p.Notes.ReplaceText(id, text)) {
            p.Notes.SetRenderedBy(renderedBy);
            any = true;
        }
    }
    return any;
}

bool TLineData::RemoveNote(uint32_t id, const void *renderedBy)
{
    ++m_revision;
    return RemoveNotes(&id, 1, renderedBy);
}

// The drawn mark changes just on points that lost a note, but the revision rises even when none
// did, so the line counts as changed.
bool TLineData::RemoveNotes(const uint32_t *ids, int count, const void *renderedBy)
{
    ++m_revision;
    bool any = false;
    for (DataPoint &p : m_points) {
        if (p.Notes.RemoveSet(ids, count)) {
            p.Notes.SetRenderedBy(renderedBy);
            any = true;
        }
    }
    return any;
}

void TLineData::SetBuffer(unsigned long n)
{
    // Capped because unsigned long can be wider than unsigned: 2^32 cut to 32 bits would become 0,
    // which means no limit.
    m_limit = static_cast<unsigned>(std::min<unsigned long>(n, std::numeric_limits<unsigned>::max()));
}
