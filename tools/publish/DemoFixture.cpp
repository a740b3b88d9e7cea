/*
 * Builds a small catalogue in memory out of fixed rows; only the version and the promotion's dates
 * come from the arguments, so the same arguments give the same rows. Rows point at each other by
 * plain id numbers, so an id changed in one row must be changed in the rows that name it. They are
 * added parents first: clients, their campaigns, the campaigns' targets, then the extra that hangs
 * on a target. The dates pass through isoDate, which turns them into text.
 */
#include "publish/DemoFixture.h"

#include <cstdio>

namespace ovrenta {

std::string isoDate(std::chrono::sys_days day) {
  const std::chrono::year_month_day date{day};
  // A four-digit year needs ten characters and the closing null; the spare room holds the longer
  // years that chrono allows, such as one with a sign and five digits.
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
  return text;
}

CatalogueWriter demoCatalogue(std::chrono::sys_days today, std::int64_t version) {
  CatalogueWriter catalogue;
  catalogue.setVersion(version);
  catalogue.addClient({.id = 1, .nombre = "Cafe Luna", .codigo = "luna"});
  catalogue.addClient({.id = 2, .nombre = "Libreria Norte", .codigo = "norte"});
  catalogue.addCampaign({.id = 10,
                         .idEmpresa = 1,
                         .nombre = "Verano",
                         .codigo = "verano",
                         .version = 1,
                         .urlTarget = "https://example.com/luna/verano"});
  catalogue.addCampaign({.id = 11,
                         .idEmpresa = 1,
                         .nombre = "Invierno",
                         .codigo = "invierno",
                         .version = 1,
                         .urlTarget = "https://example.com/luna/invierno"});
  catalogue.addCampaign({.id = 20,
                         .idEmpresa = 2,
                         .nombre = "Lectura",
                         .codigo = "lectura",
                         .version = 1,
                         .urlTarget = "https://example.com/norte/lectura"});
  catalogue.addTarget({.id = 100,
                       .idcampana = 10,
                       .nombre = "verano_poster",
                       .tipo = "image",
                       .asset = "poster.jpg"});
  catalogue.addTarget({.id = 110,
                       .idcampana = 11,
                       .nombre = "invierno_poster",
                       .tipo = "image",
                       .asset = "poster.jpg"});
  catalogue.addTarget({.id = 200,
                       .idcampana = 20,
                       .nombre = "lectura_cartel",
                       .tipo = "image",
                       .asset = "cartel.jpg"});
  // Names both its target and that target's campaign: 100 belongs to campaign 10 above, and the
  // two ids have to agree.
  catalogue.addExtra({.id = 1000,
                      .targetId = 100,
                      .campaignId = 10,
                      .tipo = "Link",
                      .asset = "web.png",
                      .propiedad = "https://example.com/luna"});
  // Shares the code "verano" with campaign 10. Its dates are counted in days from `today`, so they
  // cross month and year ends correctly.
  catalogue.addPromotion({.id = 1,
                          .nombre = "Verano en Luna",
                          .imagen = "promo_verano.jpg",
                          .descripcion = "Descubre la campana de verano",
                          .orden = 1,
                          .codigo = "verano",
                          .activo = true,
                          .vencimientoIni = isoDate(today - std::chrono::days(30)),
                          .vencimientoFin = isoDate(today + std::chrono::days(30))});
  return catalogue;
}

}  // namespace ovrenta
