#include "controls/graph/LineData.h"

#include <algorithm>
#include <cmath>

#include "core/IdentityToken.h"

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();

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

uint32_t PointNoteList::Add(const std::string &text, uint32_t id)
{
    if (id == 0)
        id = NewIdentityToken();
    m_notes.push_back(PointNote{text, id});
    return id;
}

void PointNoteList::Assign(const PointNoteList &other)
{
    if (&other != this)
        m_notes = other.m_notes;
}

bool PointNoteList::ReplaceText(uint32_t id, const std::string &text)
{
    bool any = false;
    for (PointNote &n : m_notes) {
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
    if (!ids || count <= 0 || m_notes.empty())
        return false;
    const auto before = m_notes.size();
    std::erase_if(m_notes, [&](const PointNote &n) { return std::find(ids, ids + count, n.ID) != ids + count; });
    return m_notes.size() != before;
}

const PointNote *PointNoteList::Get(int index) const
{
    if (index < 0 || index >= Count())
        return nullptr;
    return &m_notes[static_cast<size_t>(index)];
}

TLineData::TLineData()
{
    ResetPoint(MinXPoint, kInf, kInf);
    ResetPoint(MaxXPoint, -kInf, -kInf);
    ResetPoint(MinYPoint, kInf, kInf);
    ResetPoint(MaxYPoint, -kInf, -kInf);
}

TLineData::TLineData(PointList points, int numData) : TLineData()
{
    m_points = std::move(points);
    m_numData = std::clamp(numData, 0, static_cast<int>(m_points.size()));
    FindMinMax();
}

bool TLineData::IsFinite(const DataPoint &p)
{
    return std::isfinite(p.X) && std::isfinite(p.Y);
}

void TLineData::ResetExtremes()
{
    XMin = YMin = kInf;
    XMax = YMax = -kInf;
}

void TLineData::FindMinMax()
{
    ++m_revision;
    ResetExtremes();
    ResetPoint(MinXPoint, kInf, kInf);
    ResetPoint(MaxXPoint, -kInf, -kInf);
    ResetPoint(MinYPoint, kInf, kInf);
    ResetPoint(MaxYPoint, -kInf, -kInf);
    DataPoint *maxPoint = nullptr;
    for (DataPoint &p : m_points) {
        if (!IsFinite(p))
            continue;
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
    RemoveNotes(kReservedNoteIds, 4, nullptr);
    if (maxPoint)
        maxPoint->Notes.Add("Max", kMaxNoteId);
}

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
    m_limit = static_cast<unsigned>(std::min<unsigned long>(n, std::numeric_limits<unsigned>::max()));
}
