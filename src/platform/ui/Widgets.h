#pragma once

// The retained UI model that layouts wire: rectangles, canvas, graphics and
// controls. Drawing belongs to the renderer; this is the state it draws, the
// hit-testing for taps, and what scene dumps show.

#include "platform/ui/Animator.h"
#include "platform/ui/AspectRatioFitter.h"
#include "platform/ui/Button.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Dropdown.h"
#include "platform/ui/GridLayoutGroup.h"
#include "platform/ui/Image.h"
#include "platform/ui/InputField.h"
#include "platform/ui/RawImage.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/Text.h"
#include "platform/ui/ToastView.h"
#include "platform/ui/UiAction.h"
#include "platform/ui/VectorIcon.h"
