#include "workspace/sendcheck.h"

#include "config/labels.h"
#include "workspace/sendstudy.h"

namespace quillon::workspace {

namespace {

using Field = StudyDocument::Field;
using dicom::TextKind;
using Rule = dicom::ValueProblem::Rule;

QString fieldLabel(AppContext &ctx, Field field)
{
    QString label;
    switch (field) {
    case Field::txtPatID:
        label = LookupText(ctx, QStringLiteral("lblStudy_1"), QStringLiteral("Patient ID:"));
        break;
    case Field::txtPatSurename:
        label = LookupText(ctx, QStringLiteral("lblStudy_4"), QStringLiteral("Surname:"));
        break;
    case Field::txtPatName:
        label = LookupText(ctx, QStringLiteral("lblStudy_3"), QStringLiteral("First name:"));
        break;
    case Field::txtSex:
        label = LookupText(ctx, QStringLiteral("lblStudy_5"), QStringLiteral("Sex:"));
        break;
    case Field::txtComment:
        label = LookupText(ctx, QStringLiteral("lblStudy_6"), QStringLiteral("Study comment:"));
        break;
    case Field::txtAccNum:
        label = LookupText(ctx, QStringLiteral("Send_FieldAccession"), QStringLiteral("Accession number:"));
        break;
    default:
        break;
    }
    label = label.trimmed();
    if (label.endsWith(QLatin1Char(':')))
        label.chop(1);
    return label;
}

QString ruleText(AppContext &ctx, const dicom::ValueProblem &p)
{
    switch (p.rule) {
    case Rule::Backslash:
        return LookupText(ctx, QStringLiteral("Send_RuleBackslash"),
                          QStringLiteral("A backslash (\\) is not allowed: it separates values in DICOM."));
    case Rule::NameDelimiter:
        return LookupText(ctx, QStringLiteral("Send_RuleNameDelimiter"),
                          QStringLiteral("The characters ^ and = are not allowed: they separate the parts of a name."));
    case Rule::Length:
        return LookupText(ctx, QStringLiteral("Send_RuleLength"),
                          QStringLiteral("At most %1 characters are allowed; the value has %2."))
            .arg(p.limit)
            .arg(p.length);
    case Rule::Control:
        return LookupText(ctx, QStringLiteral("Send_RuleControl"),
                          QStringLiteral("Control characters (such as tabs or line breaks) are not allowed."));
    case Rule::Code:
        return LookupText(ctx, QStringLiteral("Send_RuleCode"),
                          QStringLiteral("Only capital letters A-Z, digits, space and underscore are allowed."));
    case Rule::Character:
        return LookupText(ctx, QStringLiteral("Send_RuleCharacter"),
                          QStringLiteral("The character U+%1 cannot be stored in the images."))
            .arg(QStringLiteral("%1").arg(uint(p.character), 4, 16, QLatin1Char('0')).toUpper());
    }
    return {};
}

} // namespace

std::optional<FieldProblem> CheckSendFields(const SendFields &f)
{
    const struct
    {
        Field field;
        TextKind kind;
        const QString &value;
    } checks[] = {
        {Field::txtPatID, TextKind::LongString, f.patientId},
        {Field::txtPatSurename, TextKind::NameComponent, f.familyName},
        {Field::txtPatName, TextKind::NameComponent, f.givenName},
        {Field::txtSex, TextKind::CodeString, f.sex},
        {Field::txtAccNum, TextKind::ShortString, f.accessionNumber},
        {Field::txtComment, TextKind::LongText, f.comment},
    };
    for (const auto &c : checks)
        if (const auto problem = dicom::CheckText(c.kind, c.value))
            return FieldProblem{c.field, *problem};
    return std::nullopt;
}

QString DescribeFieldProblem(AppContext &ctx, const FieldProblem &problem)
{
    return LookupText(ctx, QStringLiteral("Send_BadValue"),
                      QStringLiteral("The study was not sent: the value of \"%1\" breaks a rule of DICOM. %2 No image "
                                     "was changed."))
        .arg(fieldLabel(ctx, problem.field), ruleText(ctx, problem.problem));
}

} // namespace quillon::workspace
