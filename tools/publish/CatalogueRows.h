#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace ovrenta {

// One row of each catalogue table, with the viewer's column names. Values
// are kept as the viewer reads them, so tests can also write odd ones.

struct CatalogueClient {  // Empresa
  std::int64_t id = 0;
  std::string nombre;
  std::string codigo;
  bool deleted = false;
};

struct CatalogueCampaign {  // Campana
  std::int64_t id = 0;
  std::int64_t idEmpresa = 0;
  std::string nombre;
  std::string codigo;
  bool deleted = false;
  std::int64_t version = 1;
  std::string urlTarget;
};

struct CatalogueTarget {  // Target
  std::int64_t id = 0;
  std::int64_t idcampana = 0;
  std::string nombre;
  std::string tipo;  // "image", "video" or "model"
  std::string asset;
  std::string transparente = "0";
};

struct CatalogueExtra {  // Extras
  std::int64_t id = 0;
  std::int64_t targetId = 0;    // TargetID
  std::int64_t campaignId = 0;  // CampaignID
  std::string tipo;             // Tipo: "Link", or anything else for a video
  std::string asset;            // Asset
  std::string propiedad = "0";  // Propiedad: the link's address, or the video's transparency
};

struct CataloguePromotion {  // Publicidad
  std::int64_t id = 0;
  std::string nombre;
  std::string imagen;  // the picture's file name, third column
  std::string descripcion;
  std::int64_t orden = 0;
  std::string codigo;  // the code a tap opens, sixth column
  bool activo = true;
  // "YYYY-MM-DD"; none is stored as NULL, which never makes a promotion current.
  std::optional<std::string> vencimientoIni;
  std::optional<std::string> vencimientoFin;
};

}  // namespace ovrenta
