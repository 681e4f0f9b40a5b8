#pragma once

#include "dicom/dicomimage.h"
#include "dicom/valuerules.h"
#include "workspace/studydocument.h"

#include <optional>

namespace quillon {
class AppContext;
}

namespace quillon::workspace {

struct SendFields;

// A field whose value the images cannot take as it is.
struct FieldProblem
{
    StudyDocument::Field field;
    dicom::ValueProblem problem;
    int image = 0; // the position of the image that cannot take the value, for Rule::ImageText
};

// The first field, in the order of the study window, that breaks the value rules of the
// element it is written into. A send checks this before any image changes.
std::optional<FieldProblem> CheckSendFields(const SendFields &fields);

// The first field, in the same order, whose text goes beyond ASCII while one of `images` cannot
// take such text (its own text does not match the character set it declares, so it cannot be
// converted to UTF-8). Checked before any image changes, so that a send does not stop half-way
// through the rewrite.
std::optional<FieldProblem> CheckImagesTakeFields(const SendFields &fields, const QList<dicom::ImagePtr> &images);

// The operator's text for `problem`: the field's label and the rule, in the settings' language.
QString DescribeFieldProblem(AppContext &ctx, const FieldProblem &problem);

} // namespace quillon::workspace
