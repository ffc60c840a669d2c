#pragma once

#include <QImage>
#include <QString>

#include <functional>

// Renders each page of the onboarding guide (and the states worth seeing) through `save`.
void renderOnboardingPages(const std::function<void(const QString&, const QImage&)>& save);
