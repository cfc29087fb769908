/*
 * Converts the time element's text to and from a double, and wraps a document's FileRoot element
 * in its view.
 */
#include "documents/RunFile8.h"

#include "documents/XMLValues.h"

namespace RunFile8 {

double TXMLTimeStart::GetValue() const
{
    return XMLValues::ToDouble(RawText());
}

void TXMLTimeStart::SetValue(double v) const
{
    SetRawText(XMLValues::FromDouble(v));
}

TXMLFileRoot GetFileRoot(XMLDocument &document)
{
    return TXMLFileRoot(document.RootElement("FileRoot"));
}

} // namespace RunFile8
