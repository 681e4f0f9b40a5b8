#pragma once

#include "app/services.h"

class QWidget;

namespace quillon {

// The real message-box service: a QMessageBox parented to the given window.
class QtMessageService final : public MessageService
{
public:
    void setParentWindow(QWidget *parent) { m_parent = parent; }
    Answer show(const QString &text, const QString &title, Icon icon, Buttons buttons) override;

private:
    QWidget *m_parent = nullptr;
};

class DesktopUrlOpener final : public UrlOpener
{
public:
    void open(const QUrl &url) override;
};

} // namespace quillon
