/*
 * Checks against a live headless context that the GL owner types delete their object exactly once,
 * following one texture name through move construction, reset of the emptied owner, move
 * assignment and replacement by an empty owner. glIsTexture() and glIsBuffer() tell whether a name
 * is still alive.
 */
#include "platform/render/GlObjects.h"

#include <gtest/gtest.h>

#include "platform/engine/Runtime.h"
#include "platform/render/GlRenderer.h"

namespace ovrenta {
namespace {

// A texture name only counts as a texture once it has been bound.
GLuint boundTexture() {
  GlTexture t = GlTexture::make();
  glBindTexture(GL_TEXTURE_2D, t.get());
  glBindTexture(GL_TEXTURE_2D, 0);
  // The name is copied out before the owner is destroyed, so the caller receives the name of a
  // texture already deleted.
  return t.get();
}

TEST(GlObjects, AnOwnerDeletesItsObjectOnceWhereverItWasMovedTo) {
  Log log;
  log.silence();
  Runtime runtime{log, TimeMode::Virtual, {}};
  runtime.setScreenSize({8, 8});
  // The renderer leaves its context current.
  auto renderer = GlRenderer::createHeadless(runtime, {});
  ASSERT_TRUE(renderer) << renderer.error().message;

  GlTexture first = GlTexture::make();
  glBindTexture(GL_TEXTURE_2D, first.get());
  GLuint name = first.get();
  GlTexture moved = std::move(first);
  EXPECT_FALSE(first);
  EXPECT_EQ(moved.get(), name);
  first.reset();
  EXPECT_TRUE(glIsTexture(name)) << "the emptied owner deleted what it gave away";

  GlTexture other = GlTexture::make();
  glBindTexture(GL_TEXTURE_2D, other.get());
  GLuint otherName = other.get();
  // Deletes the texture that this owner held and takes over the other one.
  other = std::move(moved);
  EXPECT_FALSE(glIsTexture(otherName)) << "assigning over an owner keeps its old object";
  EXPECT_TRUE(glIsTexture(name));
  other = GlTexture();
  EXPECT_FALSE(glIsTexture(name));

  {
    GlBuffer buffer = GlBuffer::make();
    glBindBuffer(GL_ARRAY_BUFFER, buffer.get());
    name = buffer.get();
    glBindBuffer(GL_ARRAY_BUFFER, 0);
  }
  EXPECT_FALSE(glIsBuffer(name));
  EXPECT_FALSE(glIsTexture(boundTexture()));
  // Covers the whole test, since GL keeps an error until it is read.
  EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
}

}  // namespace
}  // namespace ovrenta
