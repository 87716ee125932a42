object Codes: TDataModule
  object Monthly: TKestrane
    Key = 2024
    Date = 45292.0
    CodeLength = 6
  end
  object Yearly: TKestrane
    Key = 7
    Date = 45658.5
  end
end
