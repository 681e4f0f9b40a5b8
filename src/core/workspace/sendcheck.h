#pragma once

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
};

// The first field, in the order of the study window, that breaks the value rules of the
// element it is written into. A send checks this before any image changes.
std::optional<FieldProblem> CheckSendFields(const SendFields &fields);

// The operator's text for `problem`: the field's label and the rule, in the settings' language.
QString DescribeFieldProblem(AppContext &ctx, const FieldProblem &problem);

} // namespace quillon::workspace
