// The library that carries the string tables as Qt resources; it has no code of its own.
namespace tvx::resources {
int stringTablesAnchor = 0;
}  // namespace tvx::resources
